#include "app/station/status_texts.h"

#include "page/page_resources.h"

namespace morvane {

namespace {

std::string FillIn(std::string html, const std::string& placeholder, const std::string& text) {
    size_t at = html.find(placeholder);
    if (at != std::string::npos) {
        html.replace(at, placeholder.size(), text);
    }
    return html;
}

}  // namespace

std::string StatusTemplate(int n) {
    std::string_view page = PageHtml();
    std::string marker = "id=\"text" + std::to_string(n) + "\"";
    size_t at = page.find(marker);
    if (at == std::string_view::npos) {
        return {};
    }
    size_t start = page.find('>', at);
    size_t end = page.find("</div>", start);
    if (start == std::string_view::npos || end == std::string_view::npos) {
        return {};
    }
    return std::string(page.substr(start + 1, end - start - 1));
}

std::string StatusLineHtml(const std::string& state, const std::string& serial,
                           const std::string& error) {
    if (state == "0") {
        return StatusTemplate(1);
    }
    if (state == "1") {
        return FillIn(StatusTemplate(2), "{error}", error);
    }
    if (state == "2") {
        // Code 1: the logger read back as written.
        return FillIn(FillIn(StatusTemplate(3), "{serial}", serial), "{verified}",
                      error == "1" ? StatusTemplate(6) : std::string());
    }
    if (state == "3") {
        return StatusTemplate(4);
    }
    if (state == "4") {
        return FillIn(FillIn(StatusTemplate(5), "{serial}", serial), "{progress}", error);
    }
    return state;
}

}  // namespace morvane
