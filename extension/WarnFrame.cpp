// Writes the warning picture the extension shows while the application is
// not running: one NV12 1920 x 1080 frame of dark grey with a band of
// amber and black stripes across the middle.
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const int w = 1920, h = 1080;
    std::vector<unsigned char> f(size_t(w) * h * 3 / 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool band = y >= 440 && y < 640;
            const bool amber = band && ((x + y) / 60) % 2 == 0;
            f[size_t(y) * w + x] = amber ? 170 : band ? 16 : 48;
        }
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w; x += 2) {
            const bool band = y * 2 >= 440 && y * 2 < 640;
            const bool amber = band && ((x + y * 2) / 60) % 2 == 0;
            unsigned char *c = &f[size_t(w) * h + size_t(y) * w + x];
            c[0] = amber ? 40 : 128;
            c[1] = amber ? 180 : 128;
        }
    FILE *out = std::fopen(argv[1], "wb");
    if (!out)
        return 1;
    const bool ok = std::fwrite(f.data(), 1, f.size(), out) == f.size();
    return std::fclose(out) == 0 && ok ? 0 : 1;
}
