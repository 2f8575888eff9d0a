/*
 * Derives the destination's time line from the catalogue's marks and lists the files of its tree
 * as of a moment; TreeAsOf without a moment keeps only files whose latest state is Current, so
 * files gone from the mirror never appear here, even when a request names them.
 */
#include "engine/restore/RestoreTimeLine.h"

namespace qb {

std::vector<TimeLineMoment> TimeLineOf(const RestoreCatalogue& catalogue) {
    // Stamps name whole seconds: a millisecond before one is still before every change
    // the run made in that second.
    constexpr TDateTime kJustBefore = 1.0 / 86400000.0;
    std::vector<TimeLineMoment> moments;
    const std::vector<TDateTime> marks = catalogue.Marks();
    // Walks the marks backwards, reversing the catalogue's order.
    for (auto mark = marks.rbegin(); mark != marks.rend(); ++mark)
        moments.push_back({*mark, *mark - kJustBefore});
    return moments;
}

std::vector<TreeFile> TreeAsOf(const RestoreCatalogue& catalogue,
                               const std::optional<TDateTime>& asOf) {
    std::vector<TreeFile> tree;
    for (const auto& [path, states] : catalogue.Files()) {
        const FileState* state = nullptr;
        if (asOf) {
            // With a moment, whatever state the catalogue holds for it, current or kept.
            state = RestoreCatalogue::StateAsOf(states, *asOf);
        } else if (const FileState* latest = RestoreCatalogue::Latest(states);
                   latest && latest->Kind == StateKind::Current) {
            state = latest;
        }
        if (state) tree.emplace_back(path, state);
    }
    return tree;
}

}  // namespace qb
