#pragma once

#include <vector>

namespace Charts {

// Stretches of time (on mains power, asleep) as a picture shows them: spans
// that overlap, or that lie closer together than `join` seconds (a pixel
// column, say), become one, so that their number stays within what the
// picture can tell apart however many are added. Spans come in the order
// of their starts. A span may be empty (its start is its end): a moment.
// Used on one thread.
class SpanList {
public:
    struct Span {
        double begin { 0 };
        double end { 0 };
        bool operator==(Span const&) const = default;
    };

    explicit SpanList(double join = 0)
        : m_join(join)
    { }

    void add(double begin, double end);
    std::vector<Span> const& spans() const { return m_spans; }
    bool isEmpty() const { return m_spans.empty(); }

private:
    std::vector<Span> m_spans;
    double m_join { 0 };
};

} // namespace Charts
