// The mod list of the application, read through the mod packages library.
#include "hm/app/game/mods.hpp"

#include <sys/resource.h>

#include <mutex>

#include "hm/mods/packages/mod_list.hpp"
#include "hm/mods/packages/scan.hpp"
#include "hm/mods/packages/settings.hpp"

namespace hm::app {

namespace {

// The scan keeps every package open, and a soft limit of 1,024 open files is
// common: it is raised to the hard limit once, so that a folder of many mods
// is not cut short. Nothing here waits on descriptors with select(), which
// such numbers would overflow.
void allow_many_open_packages() {
    static std::once_flag once;
    std::call_once(once, [] {
        ::rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
        limit.rlim_cur = limit.rlim_max;
        (void)::setrlimit(RLIMIT_NOFILE, &limit);
    });
}

}  // namespace

std::vector<ModFile> scan_mod_packages(const std::filesystem::path& folder) {
    allow_many_open_packages();
    return mods::scan_mod_packages(folder);
}

ModList load_enabled_mods(const std::vector<ModFile>& files, const Settings& settings) {
    return mods::load_enabled_mods(files, mods::MapSettingsLookup(settings.entries));
}

std::vector<std::string> enabled_mod_names(const ModList& list) { return mods::enabled_mod_names(list.mods); }

std::vector<const ModPackage*> enabled_mods_last_first(const ModList& list) {
    std::vector<const ModPackage*> out;
    for (const ModPackage& m : mods::enabled_mods_last_first(list.mods)) out.push_back(&m);
    return out;
}

}  // namespace hm::app
