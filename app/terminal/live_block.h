#pragma once
// The status lines on a terminal: one line per USB position and the count
// below them, redrawn in place. Whatever else is written to the terminal
// (a question, the summary, a typed command's echo) lands below the block;
// the block is then drawn afresh beneath it, so nothing is overwritten.
#include <map>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace morvane {

class LiveBlock;

// Passes everything written on to `target` at once and tells the block what
// was written; the block uses it to learn that its lines no longer end the
// screen. Writes may come from any thread.
class OutputWatch final : public std::streambuf {
public:
    OutputWatch(std::streambuf* target, LiveBlock& block) : target_(target), block_(block) {}

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* bytes, std::streamsize n) override;
    int sync() override;

private:
    std::streambuf* target_;
    LiveBlock& block_;
};

class LiveBlock {
public:
    // out: the terminal itself (its writes are not watched); terminal_fd: for
    // its size (-1: lines are not cut).
    LiveBlock(std::ostream& out, int terminal_fd) : out_(out), terminal_fd_(terminal_fd) {}

    // Other text reached the terminal (from any thread): what it was, so that
    // the rows it takes below the block are known.
    void Note(const char* bytes, size_t n);

    // A position's line (index from 0) and the count line; Draw shows them.
    void SetLine(int index, const std::string& text) { lines_[index] = text; }
    void SetCount(const std::string& text) { count_ = text; }
    // Redraws the block in place, or afresh below whatever was written since.
    // While a question below the block waits for an answer, the block is
    // redrawn in place above it instead, and the cursor goes back to where
    // the operator types.
    void Draw();
    // Draws the block afresh when other text was written since it was drawn.
    void DrawIfMoved();
    bool Empty() const { return lines_.empty(); }
    // Set while the program's queue runs during a question's wait.
    void SetAnswerAwaited(bool awaited) { answer_awaited_ = awaited; }

private:
    std::string Fit(const std::string& line, size_t width) const;
    std::string Lines(const std::vector<int>& indices, size_t width) const;

    std::ostream& out_;
    int terminal_fd_;
    std::mutex written_mutex_;
    bool written_ = false;    // other text since the block was drawn
    std::string since_;       // that text (up to kSinceLimit bytes)
    bool since_cut_ = false;  // more than that: its rows are not known
    std::map<int, std::string> lines_;
    std::string count_;
    // The block was drawn: the lines it drew (and the count below them) end
    // right above the cursor, or above the text written since.
    bool drawn_ = false;
    std::vector<int> drawn_lines_;
    bool answer_awaited_ = false;
};

}  // namespace morvane
