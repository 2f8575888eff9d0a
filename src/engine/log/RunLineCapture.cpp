/*
 * Keeps the first headLines lines of a run and the last tailLines lines in a ring, counting every
 * line that falls between the two. Lines rebuilds the kept lines in order with one marker line for
 * the gap, and Clear empties everything for the next run.
 */
#include "engine/log/RunLineCapture.h"

#include <algorithm>
#include <string>

#include "engine/log/LogLevels.h"

namespace qb {

RunLineCapture::RunLineCapture(int headLines, int tailLines)
    : headLines_(std::max(headLines, 0)), tailLines_(std::max(tailLines, 0)) {}

void RunLineCapture::Add(const TLogItem& item) {
    if (static_cast<int>(head_.size()) < headLines_) {
        head_.push_back(item);
        return;
    }
    // With no tail, each line past the head is only counted.
    if (tailLines_ == 0) {
        ++leftOut_;
        return;
    }
    if (static_cast<int>(tail_.size()) < tailLines_) {
        tail_.push_back(item);
        return;
    }
    // The oldest line of the tail leaves it for the gap.
    tail_[tailStart_] = item;
    tailStart_ = (tailStart_ + 1) % tail_.size();
    ++leftOut_;
}

std::vector<TLogItem> RunLineCapture::Lines() const {
    std::vector<TLogItem> lines = head_;
    lines.reserve(head_.size() + tail_.size() + 1);
    if (leftOut_ > 0) {
        // The marker takes the time of the oldest kept tail line, else that of the last head line,
        // else 0.
        const TDateTime at = !tail_.empty()   ? tail_[tailStart_].Time
                             : !head_.empty() ? head_.back().Time
                                              : 0;
        lines.push_back(TLogItem{static_cast<std::uint8_t>(llInformation), at,
                                 "[... " + std::to_string(leftOut_) + " lines not kept ...]"});
    }
    // Reading from tailStart_ restores time order: in the example above 1, 2, the marker for 2
    // lines, then 5, 6, 7.
    for (std::size_t i = 0; i < tail_.size(); ++i)
        lines.push_back(tail_[(tailStart_ + i) % tail_.size()]);
    return lines;
}

void RunLineCapture::Clear() {
    head_.clear();
    tail_.clear();
    tailStart_ = 0;
    leftOut_ = 0;
}

}  // namespace qb
