// Text put into HTML, SVG or XML that we write by hand (pages the service
// serves, dashboards and charts the agent makes): the five characters that
// could end a text or an attribute become entities.
#pragma once

#include <string>
#include <string_view>

namespace zavo::markup {

std::string escape(std::string_view text);

}  // namespace zavo::markup
