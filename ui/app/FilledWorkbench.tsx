// The workbench together with the task and settings views that fill its slots. One chunk,
// loaded after sign-in: the registrations run before the workbench's first
// render, and the sign-in screen carries none of their code.
import "../tasks/explorer/register";
import "../tasks/viewer/register";
import "../tasks/activity/register";
import "../tasks/agent/register";
import "../tasks/review/register";
import "../settings/profiles/register";
import "../settings/credits/register";
import "../tasks/modules/register";
import "../settings/assistant/register";
import "../settings/components/register";
import "../settings/protection/register";
import "../settings/terminal/register";
import "../settings/account/register";

export { Workbench } from "../core/workbench/Workbench";
