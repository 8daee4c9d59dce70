#pragma once
// The status texts of the slot lines, taken from the page's hidden templates
// (text1 to text5) so that the window and the terminal show the same words.
#include <string>

namespace morvane {

// The inner HTML of the page's template textN (1 to 5); empty when absent.
std::string StatusTemplate(int n);

// The status line HTML for a state, as the page's getItemText makes it: state
// "0" to "4" give the templates with the first "{error}", "{serial}" or
// "{progress}" (state 4: the share done, given as the error) filled in literally; any other state
// is shown as it is. All texts UTF-8.
std::string StatusLineHtml(const std::string& state, const std::string& serial,
                           const std::string& error);

}  // namespace morvane
