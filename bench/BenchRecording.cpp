#include "BenchRecording.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

std::string MakeRecording(int64_t MinBytes)
{
    const char* dir = std::getenv("TEVARO_BENCH_DIR");
    std::string path = std::string(dir ? dir : "/tmp") + "/tevaro-bench-recording.ts";
    std::ifstream in(std::string(TEVARO_CORPUS_DIR) + "/h264-ac3-dvbsub-1080i.ts", std::ios::binary);
    std::vector<uint8_t> source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t packets = source.size() / 188;
    if (packets == 0)
        throw std::runtime_error("the source capture is missing");

    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        throw std::runtime_error("cannot write " + path);
    std::array<int, 8192> counters;
    counters.fill(-1);
    std::vector<uint8_t> block(source.size());
    int64_t written = 0;
    while (written < MinBytes) {
        for (size_t i = 0; i < packets; ++i) {
            uint8_t* p = block.data() + i * 188;
            std::copy_n(source.data() + i * 188, 188, p);
            const int pid = ((p[1] & 0x1F) << 8) | p[2];
            const bool payload = p[3] & 0x10;
            int& c = counters[pid];
            if (c < 0)
                c = p[3] & 0x0F;
            else if (payload)
                c = (c + 1) & 0x0F;
            p[3] = static_cast<uint8_t>((p[3] & 0xF0) | c);
        }
        written += static_cast<int64_t>(std::fwrite(block.data(), 1, packets * 188, out));
    }
    std::fclose(out);
    BareSequentialRead(path, 1 << 20); // into the page cache
    return path;
}

} // namespace

const std::string& BenchRecording(int64_t MinBytes)
{
    static const std::string path = MakeRecording(MinBytes);
    return path;
}

int64_t BareSequentialRead(const std::string& File, int BlockSize)
{
    std::FILE* f = std::fopen(File.c_str(), "rb");
    if (!f)
        return 0;
    std::setvbuf(f, nullptr, _IONBF, 0);
    auto buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(BlockSize));
    int64_t total = 0;
    size_t n;
    volatile uint8_t sink = 0;
    while ((n = std::fread(buffer.get(), 1, static_cast<size_t>(BlockSize), f)) > 0) {
        total += static_cast<int64_t>(n);
        sink = sink + buffer[n - 1];
    }
    std::fclose(f);
    return total;
}
