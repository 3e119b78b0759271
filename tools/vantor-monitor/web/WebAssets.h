#pragma once
// The web console's pages, scripts, styles and chart library, built into the
// program: the monitor serves them from memory, so an installed monitor needs
// no files beside its binary and nothing is fetched when a page loads.
// The table is generated at build time from tools/vantor-monitor/web (see its
// README.md).
#include <span>
#include <string_view>

struct TWebAsset {
    // The URL path it is served at: "/", "/map", "/receiver", "/alarms" or
    // "/assets/<file>".
    std::string_view Path;
    // The Content-Type header's value.
    std::string_view ContentType;
    // The bytes as served.
    std::string_view Data;
};

// The asset served at Path (without a query), or null.
[[nodiscard]] const TWebAsset* FindWebAsset(std::string_view Path);

// Every asset, pages first, in a fixed order.
[[nodiscard]] std::span<const TWebAsset> WebAssets();
