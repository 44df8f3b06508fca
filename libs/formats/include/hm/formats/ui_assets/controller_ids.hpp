// The controller ids by which a window description's slots choose the page
// kinds of an entity window and the controllers of a utility window.
#pragma once

#include <cstdint>

namespace hm::formats {

inline constexpr std::uint32_t kCitizenPageId = 0x03E455A9;
inline constexpr std::uint32_t kStoragePageId = 0x6186B6A4;
inline constexpr std::uint32_t kStorageCapacityPageId = 0x3061173B;
inline constexpr std::uint32_t kWorkPlacePageId = 0xBDB788DC;
inline constexpr std::uint32_t kConstructionPageId = 0x293E60A1;
inline constexpr std::uint32_t kStatusIconPageId = 0xDF3A1BB2;
inline constexpr std::uint32_t kRemovalPageId = 0x2E56A4C8;
inline constexpr std::uint32_t kResourceLimitPageId = 0xF77895FF;
inline constexpr std::uint32_t kControlPageId = 0xB998CB9F;
inline constexpr std::uint32_t kProductionPageId = 0x3998642A;
inline constexpr std::uint32_t kPageTogglePageId = 0xC93B6026;
inline constexpr std::uint32_t kAttendancePageId = 0x1AFF79F6;
inline constexpr std::uint32_t kCemeteryPageId = 0xA17245FB;
inline constexpr std::uint32_t kConsumeProducePageId = 0x9C93D6C1;
inline constexpr std::uint32_t kUpgradePageId = 0x061D5F73;
inline constexpr std::uint32_t kNomadPageId = 0xFF9794DF;
inline constexpr std::uint32_t kResidencePageId = 0x1701E613;
inline constexpr std::uint32_t kTownHallPageId = 0xCD3B5953;
inline constexpr std::uint32_t kTradePageId = 0xC8B87610;
inline constexpr std::uint32_t kCropFieldPageId = 0x111542C0;
inline constexpr std::uint32_t kOrchardPageId = 0x33908208;
inline constexpr std::uint32_t kPasturePageId = 0xAE1A9E32;
// A slot that asks for no page of its own (the work radius ring's).
inline constexpr std::uint32_t kEmptyPageId = 0x00585B87;

// The utility windows' controllers. A limit editor is kResourceLimitPageId,
// the same binding as the entity windows' limit page.
inline constexpr std::uint32_t kStatusBarControllerId = 0x509D1AEA;
inline constexpr std::uint32_t kEventLogControllerId = 0xB07592FD;
inline constexpr std::uint32_t kProfessionsControllerId = 0xC841E4D4;
inline constexpr std::uint32_t kMinimapControllerId = 0x42C5425E;
inline constexpr std::uint32_t kHelpControllerId = 0x2B7A7BBC;
// A slot that binds no controller, as 0 does.
inline constexpr std::uint32_t kNoControllerId = 0x33161E00;

}  // namespace hm::formats
