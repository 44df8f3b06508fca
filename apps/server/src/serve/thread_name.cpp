// Thread names: the listener's, each runner's.
#include <pthread.h>

#include "hm/server/server.hpp"

namespace hm::server {
namespace {

constexpr std::size_t kThreadNameBytes = 15;

}  // namespace

std::string thread_name_within_limit(std::string_view name) {
    if (name.size() <= kThreadNameBytes) return std::string(name);
    auto cut = kThreadNameBytes;
    // Back off continuation bytes so that no character is split.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return std::string(name.substr(0, cut));
}

void set_current_thread_name(std::string_view name) {
    pthread_setname_np(pthread_self(), thread_name_within_limit(name).c_str());
}

}  // namespace hm::server
