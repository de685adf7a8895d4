/*
 * Holds the built-in phone frames as one fixed table and finds rows in it. The accessors all go
 * through the same table, which is built on the first call and not changed afterwards. The default
 * device is picked by position, while a lookup by id scans the rows and hands back a copy. Row
 * order therefore matters to the default, and the spelling of an id matters to whatever has stored
 * it.
 */
#include "core/theme/DeviceCatalog.hpp"

namespace klipo {

const std::vector<BundledDevice>& DeviceCatalog::all() {
    // Display names use an en dash between model and colour. Every frame
    // image has the same 0.4982 aspect.
    static const std::vector<BundledDevice> rows = {
        {"iphone-16-black", "iPhone 16 – Black", "iPhone16-Black", {0.072516, 0.036284, 0.854967, 0.927431}, 0.145, 0.4982},
        {"iphone-16-pink", "iPhone 16 – Pink", "iPhone16-Pink", {0.072516, 0.036284, 0.854967, 0.927431}, 0.145, 0.4982},
        {"iphone-16-teal", "iPhone 16 – Teal", "iPhone16-Teal", {0.072516, 0.036284, 0.854967, 0.927431}, 0.145, 0.4982},
        {"iphone-16-ultramarine", "iPhone 16 – Ultramarine", "iPhone16-Ultramarine", {0.072516, 0.036284, 0.854967, 0.927431}, 0.145, 0.4982},
        {"iphone-16-white", "iPhone 16 – White", "iPhone16-White", {0.072516, 0.036284, 0.854967, 0.927431}, 0.145, 0.4982},
        {"iphone-16-plus-black", "iPhone 16 Plus – Black", "iPhone16Plus-Black", {0.067114, 0.033378, 0.865772, 0.933244}, 0.1364, 0.4982},
        {"iphone-16-plus-pink", "iPhone 16 Plus – Pink", "iPhone16Plus-Pink", {0.067114, 0.033378, 0.865772, 0.933244}, 0.1364, 0.4982},
        {"iphone-16-plus-teal", "iPhone 16 Plus – Teal", "iPhone16Plus-Teal", {0.067114, 0.033378, 0.865772, 0.933244}, 0.1364, 0.4982},
        {"iphone-16-plus-ultramarine", "iPhone 16 Plus – Ultramarine", "iPhone16Plus-Ultramarine", {0.067114, 0.033378, 0.865772, 0.933244}, 0.1364, 0.4982},
        {"iphone-16-plus-white", "iPhone 16 Plus – White", "iPhone16Plus-White", {0.067114, 0.033378, 0.865772, 0.933244}, 0.1364, 0.4982},
        {"iphone-16-pro", "iPhone 16 Pro", "iPhone16Pro-frame", {0.072546, 0.035436, 0.857752, 0.929128}, 0.16, 0.4982},
        {"iphone-16-pro-desert-titanium", "iPhone 16 Pro – Desert Titanium", "iPhone16Pro-DesertTitanium", {0.073969, 0.03579, 0.853485, 0.927711}, 0.15, 0.4982},
        {"iphone-16-pro-natural-titanium", "iPhone 16 Pro – Natural Titanium", "iPhone16Pro-NaturalTitanium", {0.071124, 0.035436, 0.857752, 0.929128}, 0.1642, 0.4982},
        {"iphone-16-pro-white-titanium", "iPhone 16 Pro – White Titanium", "iPhone16Pro-WhiteTitanium", {0.072546, 0.035436, 0.857752, 0.929128}, 0.1642, 0.4982},
        {"iphone-16-pro-max-black-titanium", "iPhone 16 Pro Max – Black Titanium", "iPhone16ProMax-BlackTitanium", {0.065789, 0.032595, 0.868421, 0.934811}, 0.147, 0.4982},
        {"iphone-16-pro-max-desert-titanium", "iPhone 16 Pro Max – Desert Titanium", "iPhone16ProMax-DesertTitanium", {0.065789, 0.032595, 0.868421, 0.934811}, 0.147, 0.4982},
        {"iphone-16-pro-max-natural-titanium", "iPhone 16 Pro Max – Natural Titanium", "iPhone16ProMax-NaturalTitanium", {0.065789, 0.032595, 0.868421, 0.934811}, 0.147, 0.4982},
        {"iphone-16-pro-max-white-titanium", "iPhone 16 Pro Max – White Titanium", "iPhone16ProMax-WhiteTitanium", {0.065789, 0.032595, 0.868421, 0.934811}, 0.147, 0.4982},
        {"iphone-17-pro-cosmic-orange", "iPhone 17 Pro – Cosmic Orange", "iPhone17Pro-CosmicOrange", {0.071124, 0.035436, 0.857752, 0.929128}, 0.1592, 0.4982},
        {"iphone-17-pro-deep-blue", "iPhone 17 Pro – Deep Blue", "iPhone17Pro-DeepBlue", {0.071124, 0.035436, 0.857752, 0.929128}, 0.1592, 0.4982},
        {"iphone-17-pro-silver", "iPhone 17 Pro – Silver", "iPhone17Pro-Silver", {0.071124, 0.035436, 0.857752, 0.929128}, 0.1592, 0.4982},
        {"iphone-17-pro-max-cosmic-orange", "iPhone 17 Pro Max – Cosmic Orange", "iPhone17ProMax-CosmicOrange", {0.065789, 0.032595, 0.868421, 0.934811}, 0.1485, 0.4982},
        {"iphone-17-pro-max-deep-blue", "iPhone 17 Pro Max – Deep Blue", "iPhone17ProMax-DeepBlue", {0.065789, 0.032595, 0.868421, 0.934811}, 0.1485, 0.4982},
        {"iphone-17-pro-max-silver", "iPhone 17 Pro Max – Silver", "iPhone17ProMax-Silver", {0.065789, 0.032595, 0.868421, 0.934811}, 0.1485, 0.4982},
        {"iphone-air-cloud-white", "iPhone Air – Cloud White", "iPhoneAir-CloudWhite", {0.067114, 0.033378, 0.865772, 0.933244}, 0.1558, 0.4982},
        {"iphone-air-light-gold", "iPhone Air – Light Gold", "iPhoneAir-LightGold", {0.067114, 0.033378, 0.865772, 0.933244}, 0.1558, 0.4982},
        {"iphone-air-sky-blue", "iPhone Air – Sky Blue", "iPhoneAir-SkyBlue", {0.067114, 0.033378, 0.865772, 0.933244}, 0.1558, 0.4982},
        {"iphone-air-space-black", "iPhone Air – Space Black", "iPhoneAir-SpaceBlack", {0.067114, 0.033378, 0.865772, 0.933244}, 0.1558, 0.4982},
    };
    // The table lives in a function static, so references to its rows stay valid after the call
    // returns.
    return rows;
}

// Found by index, so a row inserted or removed above it silently changes which device this
// returns.
const BundledDevice& DeviceCatalog::iPhone16Pro() {
    // Row 11; the only row whose image is a plain frame, not a colour.
    return all()[10];
}

// The screen and corner fraction of this row equal the defaults of DeviceMockup, which names no
// device and so is drawn with this frame. Choosing another default here means changing those
// defaults too, or the screen would no longer fit the frame.
const BundledDevice& DeviceCatalog::defaultDevice() { return iPhone16Pro(); }

// Returns a copy, so the caller may alter it without touching the table. An empty id or one in
// another case, such as "iPhone-16-Pro", finds nothing, and the choice of a substitute is left to
// the caller.
std::optional<BundledDevice> DeviceCatalog::device(std::string_view id) {
    for (const auto& row : all())
        if (row.id == id) return row;
    return std::nullopt;
}

}  // namespace klipo
