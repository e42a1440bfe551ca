// sound_plot.cpp -- draws the spectra of WAV files side by side into a
// PNG, for looking at engine notes.
//
//   sound_plot OUT.png FILE.wav:FIRING_HZ [FILE.wav:FIRING_HZ ...]
//
// Each file (16-bit mono PCM, as "vortrak-sim sound" writes) gets one
// panel: the Welch-averaged magnitude spectrum (Hann windows of 16384
// samples, half overlapping) from 0 to 2000 Hz on a linear axis, in dB
// from 0 (the panel's loudest bin) down to -70; grey lines every 250 Hz
// (labelled in Hz) and every 10 dB; red ticks along the bottom at the
// harmonics of the firing rate given after the colon.
#include <png.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Reads each WAV argument and sums the squared FFT magnitudes of half-overlapping Hann-windowed
// blocks into a power array. It then draws that panel's grid, labels, harmonic ticks and spectrum
// curve into one shared RGB image, shifted right by its panel index. The image holds row-major
// pixels of three bytes each, and put drops anything off the canvas, so the drawing code never
// checks bounds itself. Once every panel is drawn, libpng writes the image row by row to the first
// argument's path.
constexpr int panel_w = 640, panel_h = 420, margin = 30;
constexpr int fft_size = 16384;
constexpr double max_hz = 2000, floor_db = -70;

struct image {
    int w, h;
    std::vector<uint8_t> rgb;
    void put(int x, int y, uint8_t r, uint8_t g, uint8_t b)
    {
        if (x < 0 || y < 0 || x >= w || y >= h)
            return;
        uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
        p[0] = r, p[1] = g, p[2] = b;
    }
};

// 3 x 5 digits, rows top first, 3 bits each (4 = left column).
static const uint8_t digits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};
// Each character advances 4*scale pixels: three columns plus a gap. A '-' is a bar on the middle
// row (row 2), and any other non-digit leaves a blank cell, so "-70" at scale 1 spans 12 pixels.
static void text(image* im, int x, int y, const char* s, int scale)
{
    for (; *s; s++, x += 4 * scale) {
        if (*s == '-') {
            for (int i = 0; i < 3 * scale; i++)
                for (int j = 0; j < scale; j++)
                    im->put(x + i, y + 2 * scale + j, 0, 0, 0);
            continue;
        }
        if (*s < '0' || *s > '9')
            continue;
        for (int r = 0; r < 5; r++)
            for (int c = 0; c < 3; c++)
                if (digits[*s - '0'][r] & (4 >> c))
                    for (int i = 0; i < scale; i++)
                        for (int j = 0; j < scale; j++)
                            im->put(x + c * scale + i, y + r * scale + j, 0, 0, 0);
    }
}

// In-place iterative radix-2 transform, so the size must be a power of two (fft_size is 16384).
// The first loop reorders the input by bit-reversed index. j is the reverse of i, kept by adding
// one at the top bit and carrying downward; for n=8, i=1 gives j=4.
static void fft(std::vector<std::complex<double>>& a)
{
    size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; i++) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    // Butterflies over doubling spans; u steps through the powers of w = e^(-2πi/len).
    for (size_t len = 2; len <= n; len <<= 1) {
        std::complex<double> w(std::cos(-2 * M_PI / len), std::sin(-2 * M_PI / len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> u(1);
            for (size_t k = 0; k < len / 2; k++, u *= w) {
                auto x = a[i + k], y = a[i + k + len / 2] * u;
                a[i + k] = x + y;
                a[i + k + len / 2] = x - y;
            }
        }
    }
}

static bool read_wav(const char* path, std::vector<double>* s, int* rate)
{
    FILE* f = fopen(path, "rb");
    if (!f)
        return false;
    std::vector<uint8_t> b;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        b.insert(b.end(), buf, buf + n);
    fclose(f);
    if (b.size() < 44 || memcmp(b.data(), "RIFF", 4) || memcmp(b.data() + 36, "data", 4))
        return false;
    *rate = b[24] | b[25] << 8 | b[26] << 16 | b[27] << 24;
    for (size_t i = 44; i + 1 < b.size(); i += 2)
        s->push_back(int16_t(b[i] | b[i + 1] << 8) / 32768.0);
    return true;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: sound_plot OUT.png FILE.wav:FIRING_HZ ...\n");
        return 2;
    }
    int panels = argc - 2;
    image im{panel_w * panels, panel_h, {}};
    im.rgb.assign(size_t(im.w) * im.h * 3, 255);
    for (int p = 0; p < panels; p++) {
        std::string arg = argv[p + 2];
        // rfind keeps any earlier colons in the path. With no colon, substr(0, npos) takes the
        // whole argument and firing is 0, so no ticks are drawn.
        size_t colon = arg.rfind(':');
        double firing = colon == std::string::npos ? 0 : atof(arg.c_str() + colon + 1);
        std::string path = arg.substr(0, colon);
        std::vector<double> s;
        int rate = 0;
        // At least one full window is needed; otherwise power would stay all zero.
        if (!read_wav(path.c_str(), &s, &rate) || rate <= 0 || s.size() < size_t(fft_size)) {
            fprintf(stderr, "sound_plot: can't use '%s'\n", path.c_str());
            return 1;
        }
        std::vector<double> power(fft_size / 2, 0);
        // The hop is 8192 samples. For 40000 samples, windows start at 0, 8192, 16384 and 24576,
        // ending at 40960 > 40000, so three windows. Samples past the last whole window are not
        // used.
        for (size_t start = 0; start + fft_size <= s.size(); start += fft_size / 2) {
            std::vector<std::complex<double>> a(fft_size);
            for (int i = 0; i < fft_size; i++)
                a[i] = s[start + i] * (0.5 - 0.5 * std::cos(2 * M_PI * i / (fft_size - 1)));
            fft(a);
            // Only the lower half is kept, since a real input's spectrum is mirrored. Bin i sits
            // at i*rate/16384 Hz.
            for (int i = 0; i < fft_size / 2; i++)
                power[i] += std::norm(a[i]);
        }
        // The 1e-30 floor keeps the dB ratio finite for a silent file.
        double top = 1e-30;
        for (double v : power)
            top = std::max(top, v);
        int x0 = p * panel_w + margin + 10, x1 = (p + 1) * panel_w - margin, y0 = margin, y1 = panel_h - margin - 12;
        auto hz_x = [&](double hz) { return x0 + int((x1 - x0) * hz / max_hz); };
        // db/floor_db runs from 0 to 1, so 0 dB lands on y0 and -70 dB on y1.
        auto db_y = [&](double db) { return y0 + int((y1 - y0) * (db / floor_db)); };
        for (double hz = 0; hz <= max_hz; hz += 250) {
            for (int y = y0; y <= y1; y++)
                im.put(hz_x(hz), y, 200, 200, 200);
            char label[16];
            snprintf(label, sizeof label, "%d", int(hz));
            text(&im, hz_x(hz) - 6, y1 + 5, label, 1);
        }
        for (double db = 0; db >= floor_db; db -= 10) {
            for (int x = x0; x <= x1; x++)
                im.put(x, db_y(db), 220, 220, 220);
            char label[16];
            snprintf(label, sizeof label, "%d", int(db));
            text(&im, x0 - 30, db_y(db) - 2, label, 1);
        }
        // For firing 600, ticks fall at 600, 1200 and 1800 Hz.
        for (int k = 1; firing > 0 && k * firing <= max_hz; k++)
            for (int y = y1 - 8; y <= y1; y++)
                im.put(hz_x(k * firing), y, 220, 0, 0);
        int last_y = -1;
        for (int x = x0; x <= x1; x++) {
            // The loudest bin under the pixel column.
            int b0 = int(double(x - x0) / (x1 - x0) * max_hz * fft_size / rate);
            int b1 = int(double(x + 1 - x0) / (x1 - x0) * max_hz * fft_size / rate);
            double v = 0;
            for (int b = b0; b <= b1 && b < fft_size / 2; b++)
                v = std::max(v, power[b]);
            double db = std::max(floor_db, 10 * std::log10(std::max(v, 1e-30) / top));
            int y = db_y(db);
            // Filling from the previous column's y to this one keeps steep drops joined as a line.
            int from = last_y < 0 ? y : std::min(y, last_y), to = last_y < 0 ? y : std::max(y, last_y);
            for (int yy = from; yy <= to; yy++)
                im.put(x, yy, 20, 60, 200);
            last_y = y;
        }
        // A firing-rate label in the corner (Hz).
        char label[16];
        // Rounds the rate to the nearest Hz before drawing it at triple scale.
        snprintf(label, sizeof label, "%d", int(firing + 0.5));
        text(&im, x1 - 40, y0 + 6, label, 3);
    }
    FILE* out = fopen(argv[1], "wb");
    if (!out)
        return 1;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng jumps back here on any write error, and the program exits with 1.
    if (setjmp(png_jmpbuf(png))) {
        fclose(out);
        return 1;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, im.w, im.h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < im.h; y++)
        png_write_row(png, &im.rgb[size_t(y) * im.w * 3]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    fclose(out);
    return 0;
}
