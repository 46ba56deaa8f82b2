/*
 * Turns an RGB picture into palette indices, by one of two paths. Colours are first counted
 * exactly, and if they fit the limit the picture is stored without loss. Otherwise the median cut
 * builds a palette from a histogram of the whole picture, and a second pass gives each pixel its
 * nearest entry through a cache. With dithering, that pass carries each pixel's error on to
 * neighbours not yet visited, so it must run left to right and top down.
 */
#include "image/quantize.h"

#include <algorithm>
#include <cstdint>
#include <map>

namespace {

// The key holds red in bits 10 to 14, green in 5 to 9 and blue in 0 to 4. The sums keep the full
// 8-bit values, so a palette entry is finer than the bins.
struct Bin {
    int key;  // 5 bits per component
    long count;
    long sum[3];
};

// count, lo and hi hold only after Measure(), which must run again whenever bins changes.
struct Box {
    std::vector<Bin> bins;
    long count = 0;
    int lo[3] = {31, 31, 31};
    int hi[3] = {0, 0, 0};
    void Measure() {
        count = 0;
        for (int c = 0; c < 3; c++) lo[c] = 31, hi[c] = 0;
        for (const Bin& b : bins) {
            count += b.count;
            for (int c = 0; c < 3; c++) {
                int v = (b.key >> (10 - 5 * c)) & 31;
                lo[c] = std::min(lo[c], v);
                hi[c] = std::max(hi[c], v);
            }
        }
    }
    int LongestAxis() const {
        int best = 0;
        for (int c = 1; c < 3; c++)
            if (hi[c] - lo[c] > hi[best] - lo[best]) best = c;
        return best;
    }
    // Pixels times extent, so large and wide boxes are split first: 100 pixels spanning levels 4
    // to 9 weigh 100 * 6 = 600. A box of one bin cannot be split and gives -1.
    long Weight() const { return bins.size() < 2 ? -1 : count * (hi[LongestAxis()] - lo[LongestAxis()] + 1); }
};

// Gives fewer than max_colours entries when every box is down to one bin. The picture must have at
// least one pixel, or the mean at the end divides by zero.
std::vector<unsigned char> MedianCut(const unsigned char* rgb, size_t count, int stride, int max_colours) {
    std::vector<Bin> bins(32768);
    for (int k = 0; k < 32768; k++) bins[k] = Bin{k, 0, {0, 0, 0}};
    for (size_t i = 0; i < count * stride; i += stride) {
        int key = ((rgb[i] >> 3) << 10) | ((rgb[i + 1] >> 3) << 5) | (rgb[i + 2] >> 3);
        bins[key].count++;
        for (int c = 0; c < 3; c++) bins[key].sum[c] += rgb[i + c];
    }
    std::vector<Box> boxes(1);
    for (const Bin& b : bins)
        if (b.count) boxes[0].bins.push_back(b);
    boxes[0].Measure();
    while (static_cast<int>(boxes.size()) < max_colours) {
        size_t pick = 0;
        for (size_t i = 1; i < boxes.size(); i++)
            if (boxes[i].Weight() > boxes[pick].Weight()) pick = i;
        if (boxes[pick].Weight() < 0) break;
        Box& box = boxes[pick];
        int axis = box.LongestAxis();
        int shift = 10 - 5 * axis;
        std::sort(box.bins.begin(), box.bins.end(), [shift](const Bin& a, const Bin& b) {
            int va = (a.key >> shift) & 31, vb = (b.key >> shift) & 31;
            // Ties go by key, so the order, and with it the palette, does not depend on how
            // std::sort treats equal elements.
            return va != vb ? va < vb : a.key < b.key;
        });
        long half = box.count / 2, run = 0;
        size_t cut = 1;
        // The cut follows the bin where the running count reaches half, but the last bin always
        // stays on the right, so neither box is empty. Counts 1, 1, 8 have half 5 and are cut
        // after the second bin.
        for (size_t i = 0; i + 1 < box.bins.size(); i++) {
            run += box.bins[i].count;
            cut = i + 1;
            if (run >= half) break;
        }
        Box other;
        other.bins.assign(box.bins.begin() + static_cast<long>(cut), box.bins.end());
        box.bins.resize(cut);
        box.Measure();
        other.Measure();
        // This may move the boxes in memory, so the reference `box` must not be used after it.
        boxes.push_back(other);
    }
    std::vector<unsigned char> palette;
    for (const Box& box : boxes) {
        long sum[3] = {0, 0, 0};
        for (const Bin& b : box.bins)
            for (int c = 0; c < 3; c++) sum[c] += b.sum[c];
        // The rounded mean of the box's pixels: sum 11 over 4 pixels gives (11 + 2) / 4 = 3.
        for (int c = 0; c < 3; c++) palette.push_back(static_cast<unsigned char>((sum[c] + box.count / 2) / box.count));
    }
    return palette;
}

// Answers are cached per cell of 6 bits a channel: the first colour asked for in a cell decides
// for the whole cell. The palette is held by reference, so it must outlive this object and stay
// unchanged.
class Nearest {
public:
    explicit Nearest(const std::vector<unsigned char>& pal) : palette(pal), cache(1 << 18, -1) {}
    int Find(int r, int g, int b) {
        int key = ((r >> 2) << 12) | ((g >> 2) << 6) | (b >> 2);
        if (cache[key] >= 0) return cache[key];
        int best = 0;
        long best_d = -1;
        for (size_t i = 0; i * 3 < palette.size(); i++) {
            long dr = r - palette[3 * i], dg = g - palette[3 * i + 1], db = b - palette[3 * i + 2];
            // Squared distance with green weighted most and blue least: 10 levels off cost 400 in
            // green, 200 in blue. On a tie the lower index stays.
            long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
            if (best_d < 0 || d < best_d) best_d = d, best = static_cast<int>(i);
        }
        cache[key] = static_cast<short>(best);
        return best;
    }

private:
    const std::vector<unsigned char>& palette;
    std::vector<short> cache;
};

}  // namespace

IndexedColours quantize_colours(const unsigned char* rgb, int stride, int width, int height, int max_colours,
                                bool dither) {
    IndexedColours pic;
    const size_t n = static_cast<size_t>(width) * height;
    const size_t s = static_cast<size_t>(stride);
    pic.pixels.resize(n);
    // Few colours: an exact palette in order of first appearance.
    std::map<uint32_t, int> exact;
    // Stops at the first colour over the limit; the partial palette is then replaced by
    // MedianCut's.
    for (size_t i = 0; i < n && static_cast<int>(exact.size()) <= max_colours; i++) {
        uint32_t c = (static_cast<uint32_t>(rgb[s * i]) << 16) | (rgb[s * i + 1] << 8) | rgb[s * i + 2];
        if (exact.emplace(c, static_cast<int>(exact.size())).second) {
            for (int k = 0; k < 3; k++) pic.palette.push_back(rgb[s * i + k]);
        }
    }
    if (static_cast<int>(exact.size()) <= max_colours) {
        for (size_t i = 0; i < n; i++) {
            uint32_t c = (static_cast<uint32_t>(rgb[s * i]) << 16) | (rgb[s * i + 1] << 8) | rgb[s * i + 2];
            pic.pixels[i] = static_cast<unsigned char>(exact[c]);
        }
        return pic;
    }
    pic.palette = MedianCut(rgb, n, stride, max_colours);
    Nearest nearest(pic.palette);
    // Error rows for the dithering, one pixel of margin on each side.
    const size_t row = static_cast<size_t>(width + 2) * 3;
    // The two rows swap roles by the parity of y. Errors are kept in sixteenths, and pixel x has
    // its entry at x + 1.
    std::vector<int> err(2 * row, 0);
    for (int y = 0; y < height; y++) {
        int* err_now = err.data() + (y & 1) * row;
        int* err_next = err.data() + ((y + 1) & 1) * row;
        std::fill(err_next, err_next + row, 0);
        for (int x = 0; x < width; x++) {
            size_t i = static_cast<size_t>(y) * width + x;
            int want[3];
            for (int c = 0; c < 3; c++) {
                int v = rgb[s * i + c] + (dither ? err_now[3 * (x + 1) + c] / 16 : 0);
                // The clamp also keeps the cache key in Find within its 18 bits.
                want[c] = std::min(255, std::max(0, v));
            }
            int idx = nearest.Find(want[0], want[1], want[2]);
            pic.pixels[i] = static_cast<unsigned char>(idx);
            if (!dither) continue;
            for (int c = 0; c < 3; c++) {
                int e = want[c] - pic.palette[3 * idx + c];
                // The shares 7, 3, 5 and 1 add up to 16, so the whole error is passed on. At the
                // first and last column some land in the margin, which is never read.
                err_now[3 * (x + 2) + c] += 7 * e;
                err_next[3 * x + c] += 3 * e;
                err_next[3 * (x + 1) + c] += 5 * e;
                err_next[3 * (x + 2) + c] += e;
            }
        }
    }
    return pic;
}
