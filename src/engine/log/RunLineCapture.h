#pragma once
// The lines of one run as the run history keeps them: bounded, so that a run over a
// million files costs the history no more than a run over a thousand.

#include <cstdint>
#include <vector>

#include "engine/log/TaskLogItem.h"

namespace qb {

// The lines of one run as the history keeps them: the first `headLines` and the last
// `tailLines` of the run; the lines between are counted, not kept.
class RunLineCapture {
  public:
    static constexpr int kDefaultHeadLines = 500;
    static constexpr int kDefaultTailLines = 1500;

    explicit RunLineCapture(int headLines = kDefaultHeadLines, int tailLines = kDefaultTailLines);

    void Add(const TLogItem& item);
    // Kept lines in order: the head, then, when lines were left out, one line that
    // says how many ("[... 1234 lines not kept ...]", at the time of the first kept
    // line after the gap), then the tail.
    std::vector<TLogItem> Lines() const;
    std::int64_t LeftOut() const { return leftOut_; }
    void Clear();

  private:
    int headLines_, tailLines_;
    std::vector<TLogItem> head_;
    std::vector<TLogItem> tail_;  // a ring of tailLines_ once full
    std::size_t tailStart_ = 0;
    std::int64_t leftOut_ = 0;
};

}  // namespace qb
