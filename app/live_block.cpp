#include "app/live_block.h"

#include <sys/ioctl.h>

namespace morvane {

OutputWatch::int_type OutputWatch::overflow(int_type c) {
    written_ = true;
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    return target_->sputc(traits_type::to_char_type(c));
}

std::streamsize OutputWatch::xsputn(const char* bytes, std::streamsize n) {
    written_ = true;
    return target_->sputn(bytes, n);
}

int OutputWatch::sync() {
    return target_->pubsync();
}

std::string LiveBlock::Fit(const std::string& line, size_t width) const {
    // A line as wide as the terminal would wrap and the cursor would no
    // longer find the block's top: cut it one column short, by characters.
    if (width < 2) {
        return line;
    }
    size_t characters = 0;
    for (size_t at = 0; at < line.size(); ++at) {
        if ((static_cast<unsigned char>(line[at]) & 0xC0) != 0x80 && ++characters == width) {
            return line.substr(0, at);
        }
    }
    return line;
}

void LiveBlock::Draw() {
    size_t width = 0;
    winsize size{};
    if (terminal_fd_ >= 0 && ioctl(terminal_fd_, TIOCGWINSZ, &size) == 0) {
        width = size.ws_col;
    }
    std::string text;
    if (!written_.exchange(false) && drawn_ > 0) {
        text += "\x1b[" + std::to_string(drawn_) + "A";  // up to the block's first line
    }
    for (const auto& [index, line] : lines_) {
        (void)index;
        text += "\r\x1b[2K" + Fit(line, width) + "\n";
    }
    text += "\r\x1b[2K" + Fit(count_, width) + "\n";
    out_ << text;
    out_.flush();
    drawn_ = lines_.size() + 1;
}

void LiveBlock::DrawIfMoved() {
    if (!lines_.empty() && written_.load()) {
        Draw();
    }
}

}  // namespace morvane
