// Imported first by the entry script: the diagnostics must watch the page
// before any other module of the interface runs.
import { installFreezeTrap } from "./freezeTrap";

installFreezeTrap();
