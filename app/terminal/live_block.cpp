#include "app/terminal/live_block.h"

#include <sys/ioctl.h>

namespace morvane {

namespace {

// Text written below the block is kept up to this size to count its rows
// (a question is a line or two); beyond it the block waits for the answer.
constexpr size_t kSinceLimit = 16384;

// The row breaks `text` makes on a terminal `width` columns wide, from the
// line below the block to the cursor: line feeds, and lines that wrap.
size_t RowBreaks(const std::string& text, size_t width) {
    size_t rows = 0;
    size_t column = 0;
    for (char c : text) {
        if (c == '\n') {
            ++rows;
            column = 0;
        } else if (c == '\r') {
            column = 0;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            if (column == width) {  // the character goes on the next row
                ++rows;
                column = 0;
            }
            ++column;
        }
    }
    return rows;
}

}  // namespace

OutputWatch::int_type OutputWatch::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    char byte = traits_type::to_char_type(c);
    block_.Note(&byte, 1);
    return target_->sputc(byte);
}

std::streamsize OutputWatch::xsputn(const char* bytes, std::streamsize n) {
    block_.Note(bytes, static_cast<size_t>(n));
    return target_->sputn(bytes, n);
}

int OutputWatch::sync() {
    return target_->pubsync();
}

void LiveBlock::Note(const char* bytes, size_t n) {
    std::lock_guard lock(written_mutex_);
    written_ = true;
    if (since_.size() + n > kSinceLimit) {
        since_cut_ = true;
        return;
    }
    since_.append(bytes, n);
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

std::string LiveBlock::Lines(const std::vector<int>& indices, size_t width) const {
    std::string text;
    for (int index : indices) {
        text += "\r\x1b[2K" + Fit(lines_.at(index), width) + "\n";
    }
    text += "\r\x1b[2K" + Fit(count_, width) + "\n";
    return text;
}

void LiveBlock::Draw() {
    winsize size{};
    if (terminal_fd_ < 0 || ioctl(terminal_fd_, TIOCGWINSZ, &size) != 0) {
        size = winsize{};
    }
    size_t width = size.ws_col;
    std::unique_lock lock(written_mutex_);
    if (written_ && answer_awaited_) {
        // A question waits below the block: redraw the block's rows where
        // they stand (as many rows up as the question takes, and the block's
        // own), then put the cursor back where the operator types. A line
        // added meanwhile has no row yet: from the block's first row down,
        // the block is drawn again with all its lines and the question
        // beneath it, where the operator goes on typing. A block scrolled
        // off the screen, or rows that cannot be counted, wait for the answer.
        size_t up = drawn_lines_.size() + 1 + RowBreaks(since_, width);
        if (!drawn_ || width == 0 || since_cut_ || up >= size.ws_row) {
            return;
        }
        if (lines_.size() > drawn_lines_.size()) {
            std::string question = since_;
            lock.unlock();
            drawn_lines_.clear();
            for (const auto& entry : lines_) {
                drawn_lines_.push_back(entry.first);
            }
            out_ << "\r\x1b[" + std::to_string(up) + "A\x1b[J" + Lines(drawn_lines_, width) +
                        question;
            out_.flush();
            return;
        }
        lock.unlock();
        out_ << "\x1b"
                "7\x1b[" +
                    std::to_string(up) + "A" + Lines(drawn_lines_, width) +
                    "\x1b"
                    "8";
        out_.flush();
        return;
    }
    std::string text;
    if (!written_ && drawn_) {
        // Up to the block's first line.
        text += "\x1b[" + std::to_string(drawn_lines_.size() + 1) + "A";
    }
    written_ = false;
    since_.clear();
    since_cut_ = false;
    lock.unlock();
    drawn_lines_.clear();
    for (const auto& entry : lines_) {
        drawn_lines_.push_back(entry.first);
    }
    drawn_ = true;
    text += Lines(drawn_lines_, width);
    out_ << text;
    out_.flush();
}

void LiveBlock::DrawIfMoved() {
    bool moved = false;
    {
        std::lock_guard lock(written_mutex_);
        moved = written_;
    }
    if (!lines_.empty() && moved) {
        Draw();
    }
}

}  // namespace morvane
