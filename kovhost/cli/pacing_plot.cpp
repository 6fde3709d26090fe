// The pacing plot: plain SVG written by hand, every coordinate rounded to 0.1 px.
#include "kovhost/cli/pacing_plot.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kov::cli {
namespace {

constexpr double kWidth = 820;
constexpr double kPanelHeight = 470;
constexpr double kLeft = 70, kRight = 20;
constexpr double kPlotTop = 50, kPlotHeight = 200;   // lateness, within a panel
constexpr double kHistTop = 320, kHistHeight = 110;  // intervals, within a panel
constexpr int kBins = 40;

std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// Up to three decimals, trailing zeros dropped: axis labels.
std::string label(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

std::string escape(const std::string &text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                // Control characters are not allowed in XML 1.0 text.
                out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
        }
    }
    return out;
}

void text(std::string &svg, double x, double y, const std::string &s, const char *anchor = "start") {
    svg += "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" text-anchor=\"" + anchor + "\">" + escape(s) +
           "</text>\n";
}

void panel(std::string &svg, const PacingSeries &series, double top) {
    const ClockFigures &f = series.figures;
    const std::vector<double> &deadline = f.deadline_ms, &late = f.lateness_ms;
    const size_t ticks = std::min(deadline.size(), late.size());
    const double plot_w = kWidth - kLeft - kRight;

    char head[256];
    std::snprintf(head, sizeof head,
                  "%llu frames, %llu dropped, %.1f fps; lateness p50 %.3f ms, p99 %.3f ms, max %.3f ms",
                  static_cast<unsigned long long>(f.frames), static_cast<unsigned long long>(f.dropped),
                  f.rate_fps, f.lateness_p50_ms, f.lateness_p99_ms, f.lateness_max_ms);
    svg += "<g class=\"series\" transform=\"translate(0," + num(top) + ")\">\n";
    svg += "<text class=\"title\" x=\"" + num(kLeft) + "\" y=\"22\">" + escape(series.name) + ": " + head +
           "</text>\n";

    // Lateness against the tick's deadline.
    double t0 = ticks ? deadline.front() : 0, t1 = ticks ? deadline.back() : 1;
    if (t1 <= t0) t1 = t0 + 1;
    double lmax = 0;
    for (size_t i = 0; i < ticks; ++i) lmax = std::max(lmax, late[i]);
    if (lmax <= 0) lmax = 1;  // all on time (virtual time): an axis up to 1 ms
    auto x_of = [&](double t) { return kLeft + (t - t0) / (t1 - t0) * plot_w; };
    auto y_of = [&](double l) { return kPlotTop + kPlotHeight - l / lmax * kPlotHeight; };
    svg += "<rect class=\"frame\" x=\"" + num(kLeft) + "\" y=\"" + num(kPlotTop) + "\" width=\"" +
           num(plot_w) + "\" height=\"" + num(kPlotHeight) + "\"/>\n";
    text(svg, kLeft - 6, kPlotTop + 4, label(lmax) + " ms", "end");
    text(svg, kLeft - 6, kPlotTop + kPlotHeight + 4, "0", "end");
    text(svg, kLeft, kPlotTop + kPlotHeight + 18, label(t0) + " ms");
    text(svg, kLeft + plot_w, kPlotTop + kPlotHeight + 18, label(t1) + " ms", "end");
    text(svg, kLeft + plot_w / 2, kPlotTop + kPlotHeight + 18, "lateness of each tick against its deadline",
         "middle");
    if (ticks > 1) {
        svg += "<polyline class=\"lateness\" points=\"";
        for (size_t i = 0; i < ticks; ++i) {
            if (i) svg += ' ';
            svg += num(x_of(deadline[i]));
            svg += ',';
            svg += num(y_of(late[i]));
        }
        svg += "\"/>\n";
    }
    // A tick more than one and a half intervals after the one before: a frame slot was missed.
    std::vector<double> intervals;
    for (size_t i = 1; i < ticks; ++i)
        intervals.push_back((deadline[i] + late[i]) - (deadline[i - 1] + late[i - 1]));
    for (size_t i = 1; i < ticks; ++i) {
        double asked = deadline[i] - deadline[i - 1];
        if (asked > 0 && intervals[i - 1] > 1.5 * asked)
            svg += "<line class=\"dropped\" x1=\"" + num(x_of(deadline[i])) + "\" y1=\"" + num(kPlotTop) +
                   "\" x2=\"" + num(x_of(deadline[i])) + "\" y2=\"" + num(kPlotTop + kPlotHeight) + "\"/>\n";
    }
    for (size_t i = 0; i < ticks; ++i)
        svg += "<circle class=\"tick\" cx=\"" + num(x_of(deadline[i])) + "\" cy=\"" + num(y_of(late[i])) +
               "\" r=\"1.6\"/>\n";

    // Histogram of the intervals between consecutive ticks, as they really fired.
    svg += "<rect class=\"frame\" x=\"" + num(kLeft) + "\" y=\"" + num(kHistTop) + "\" width=\"" +
           num(plot_w) + "\" height=\"" + num(kHistHeight) + "\"/>\n";
    if (!intervals.empty()) {
        auto [lo_it, hi_it] = std::minmax_element(intervals.begin(), intervals.end());
        double lo = *lo_it, hi = *hi_it;
        if (hi - lo < 1e-6) {
            lo -= 0.5;
            hi += 0.5;
        }
        std::vector<size_t> bins(kBins, 0);
        for (double v : intervals)
            ++bins[std::min<size_t>(kBins - 1, static_cast<size_t>((v - lo) / (hi - lo) * kBins))];
        size_t most = *std::max_element(bins.begin(), bins.end());
        double bin_w = plot_w / kBins;
        for (int b = 0; b < kBins; ++b) {
            if (!bins[b]) continue;
            double h = double(bins[b]) / double(most) * kHistHeight;
            svg += "<rect class=\"bin\" x=\"" + num(kLeft + b * bin_w + 0.5) + "\" y=\"" +
                   num(kHistTop + kHistHeight - h) + "\" width=\"" + num(bin_w - 1) + "\" height=\"" +
                   num(h) + "\"><title>" + std::to_string(bins[b]) + "</title></rect>\n";
        }
        text(svg, kLeft, kHistTop + kHistHeight + 18, label(lo) + " ms");
        text(svg, kLeft + plot_w, kHistTop + kHistHeight + 18, label(hi) + " ms", "end");
        text(svg, kLeft - 6, kHistTop + 4, std::to_string(most), "end");
    }
    text(svg, kLeft + plot_w / 2, kHistTop + kHistHeight + 18, "intervals between ticks", "middle");
    svg += "</g>\n";
}

}  // namespace

std::string pacing_svg(const std::vector<PacingSeries> &series) {
    const double height = std::max<size_t>(1, series.size()) * kPanelHeight;
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(kWidth) + "\" height=\"" + num(height) +
           "\" viewBox=\"0 0 " + num(kWidth) + " " + num(height) + "\">\n";
    svg +=
        "<style>text{font:12px sans-serif;fill:#222}.title{font-weight:bold}.frame{fill:#fafafa;stroke:#999}"
        ".lateness{fill:none;stroke:#3a6ea5;stroke-width:1}.tick{fill:#3a6ea5}.dropped{stroke:#d33;stroke-"
        "width:1.5}"
        ".bin{fill:#6a9a4a}</style>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    if (series.empty()) text(svg, kLeft, 30, "no clock-driven box");
    for (size_t i = 0; i < series.size(); ++i) panel(svg, series[i], double(i) * kPanelHeight);
    svg += "</svg>\n";
    return svg;
}

}  // namespace kov::cli
