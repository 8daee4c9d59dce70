#pragma once
// The status texts of the slot lines, taken from the page's hidden templates
// (text1 to text4) so that the window and the terminal show the same words.
#include <string>

namespace morvane {

// The inner HTML of the page's template textN (1 to 4); empty when absent.
std::string StatusTemplate(int n);

// The status line HTML for a state, as the page's getItemText makes it: state
// "0" to "3" give the templates with the first "{error}" or "{serial}" filled
// in literally; any other state is shown as it is. All texts UTF-8.
std::string StatusLineHtml(const std::string& state, const std::string& serial,
                           const std::string& error);

}  // namespace morvane
