#pragma once
// The status lines on a terminal: one line per USB position and the count
// below them, redrawn in place. Whatever else is written to the terminal
// (a question, the summary, a typed command's echo) lands below the block;
// the block is then drawn afresh beneath it, so nothing is overwritten.
#include <atomic>
#include <map>
#include <ostream>
#include <streambuf>
#include <string>

namespace morvane {

// Passes everything written on to `target` at once and notes that it was
// written; the block uses it to learn that its lines no longer end the screen.
// Writes may come from any thread.
class OutputWatch final : public std::streambuf {
public:
    OutputWatch(std::streambuf* target, std::atomic<bool>& written)
        : target_(target), written_(written) {}

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* bytes, std::streamsize n) override;
    int sync() override;

private:
    std::streambuf* target_;
    std::atomic<bool>& written_;
};

class LiveBlock {
public:
    // out: the terminal itself (its writes are not watched); terminal_fd: for
    // its width (-1: lines are not cut).
    LiveBlock(std::ostream& out, int terminal_fd) : out_(out), terminal_fd_(terminal_fd) {}

    // Set by an OutputWatch whenever other text reached the terminal.
    std::atomic<bool>& Written() { return written_; }

    // A position's line (index from 0) and the count line; Draw shows them.
    void SetLine(int index, const std::string& text) { lines_[index] = text; }
    void SetCount(const std::string& text) { count_ = text; }
    // Redraws the block in place, or afresh below whatever was written since.
    void Draw();
    // Draws the block afresh when other text was written since it was drawn.
    void DrawIfMoved();
    bool Empty() const { return lines_.empty(); }

private:
    std::string Fit(const std::string& line, size_t width) const;

    std::ostream& out_;
    int terminal_fd_;
    std::atomic<bool> written_{false};
    std::map<int, std::string> lines_;
    std::string count_;
    size_t drawn_ = 0;  // lines of the block right above the cursor
};

}  // namespace morvane
