#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

// Engine steps remember things under the user's settings (the last session, recent files, dialog folders);
// a test program must never write those of the person running it. Fixtures that need a settings file of
// their own set TEVARO_REGISTRY themselves; every other test writes into a folder of the test program's own.
class TIsolatedRegistry {
public:
    TIsolatedRegistry()
    {
        if (std::getenv("TEVARO_REGISTRY"))
            return;
        std::string pattern = (std::filesystem::temp_directory_path() / "tevaro-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return;
        folder_ = pattern;
        ::setenv("TEVARO_REGISTRY", (folder_ / "registry.reg").c_str(), 1);
    }
    ~TIsolatedRegistry()
    {
        if (folder_.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

private:
    std::filesystem::path folder_;
};

const TIsolatedRegistry isolatedRegistry;

} // namespace
