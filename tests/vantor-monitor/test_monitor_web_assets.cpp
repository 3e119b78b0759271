// The web console as built into the monitor: every page and asset at its
// path with its type, pages that the console's Content-Security-Policy lets
// run whole (no inline script, style or handler; nothing from elsewhere),
// scripts that put no text into the page as markup, and the chart library's
// licence served with it.
#include "WebAssets.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <string_view>

namespace {

bool EndsWithText(std::string_view Text, std::string_view End) {
    return Text.size() >= End.size() && Text.substr(Text.size() - End.size()) == End;
}

bool StartsWithText(std::string_view Text, std::string_view Start) {
    return Text.substr(0, Start.size()) == Start;
}

// The type an asset must be served with, by its path.
std::string ExpectedWebType(std::string_view Path) {
    if (!StartsWithText(Path, "/assets/"))
        return "text/html; charset=utf-8";
    if (EndsWithText(Path, ".js"))
        return "text/javascript";
    if (EndsWithText(Path, ".css"))
        return "text/css";
    if (EndsWithText(Path, ".svg"))
        return "image/svg+xml";
    if (EndsWithText(Path, ".png"))
        return "image/png";
    if (EndsWithText(Path, ".LICENSE"))
        return "text/plain; charset=utf-8";
    return "?";
}

// Each page with an element its scripts and the browser tests rely on.
TEST(WebAssets, EveryPageAndAssetIsFoundWithItsType) {
    const struct {
        const char* Path;
        const char* Marker;
    } pages[] = {
        {"/", "<table id=\"fleet-table\""},
        {"/map", "<img id=\"map-image\""},
        {"/receiver", "id=\"history-chart\""},
        {"/alarms", "<table id=\"active-alarms\""},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.Path);
        const TWebAsset* asset = FindWebAsset(page.Path);
        ASSERT_NE(asset, nullptr);
        EXPECT_EQ(asset->ContentType, "text/html; charset=utf-8");
        for (const std::string_view part :
             {std::string_view(page.Marker), std::string_view("<main id=\"main\""),
              std::string_view("id=\"live-status\""),
              std::string_view("id=\"announcer\" class=\"announcer\" aria-live=\"polite\"")})
            EXPECT_NE(asset->Data.find(part), std::string_view::npos) << part;
    }
    std::set<std::string_view> seen;
    for (const TWebAsset& asset : WebAssets()) {
        SCOPED_TRACE(std::string(asset.Path));
        EXPECT_TRUE(seen.insert(asset.Path).second) << "served twice";
        EXPECT_EQ(asset.ContentType, ExpectedWebType(asset.Path));
        EXPECT_FALSE(asset.Data.empty());
        EXPECT_EQ(FindWebAsset(asset.Path), &asset);
    }
    for (const char* path : {"/assets/uPlot.iife.min.js", "/assets/uPlot.min.css", "/assets/console.js",
                             "/assets/console.css", "/assets/icon.svg"})
        EXPECT_NE(FindWebAsset(path), nullptr) << path;
    // The router strips the query; a folder or a near miss is not an asset.
    for (const char* path :
         {"/receiver?id=1", "/assets/", "/assets", "/index.html", "/fleet", "", "/assets/../"})
        EXPECT_EQ(FindWebAsset(path), nullptr) << path;
}

// The policy forbids inline script and style: a page that had any would
// load broken. Everything a page loads is one of ours; links go to the
// console's pages or /metrics.
TEST(WebAssets, PagesHaveNoInlineCodeAndLoadOnlyOurAssets) {
    const std::set<std::string> pageLinks = {"/", "/map", "/alarms", "/metrics", "#main", "/api/alarms.csv"};
    const std::regex scriptTag(R"(<script\b([^>]*)>)", std::regex::icase);
    const std::regex handler(R"(\son[a-z]+\s*=)", std::regex::icase);
    const std::regex styleAttr(R"(\sstyle\s*=)", std::regex::icase);
    const std::regex reference(R"(\s(src|href|srcset|action|data)\s*=\s*["']?([^"'\s>]*))",
                               std::regex::icase);
    int pages = 0;
    for (const TWebAsset& asset : WebAssets()) {
        if (!StartsWithText(asset.ContentType, "text/html"))
            continue;
        ++pages;
        SCOPED_TRACE(std::string(asset.Path));
        const std::string html(asset.Data);
        EXPECT_EQ(html.find("<style"), std::string::npos);
        EXPECT_FALSE(std::regex_search(html, handler));
        EXPECT_FALSE(std::regex_search(html, styleAttr));
        EXPECT_EQ(html.find("javascript:"), std::string::npos);
        for (auto it = std::sregex_iterator(html.begin(), html.end(), scriptTag);
             it != std::sregex_iterator(); ++it) {
            const std::string attributes = (*it)[1];
            EXPECT_NE(attributes.find("src=\"/assets/"), std::string::npos) << "inline script: " << it->str();
            const auto end = html.find("</script>", size_t(it->position() + it->length()));
            EXPECT_EQ(end, size_t(it->position() + it->length())) << "script with a body: " << it->str();
        }
        for (auto it = std::sregex_iterator(html.begin(), html.end(), reference);
             it != std::sregex_iterator(); ++it) {
            const std::string target = (*it)[2];
            if (StartsWithText(target, "/assets/")) {
                EXPECT_NE(FindWebAsset(target), nullptr) << target;
            } else {
                EXPECT_TRUE(pageLinks.contains(target)) << "refers elsewhere: " << target;
            }
        }
    }
    EXPECT_EQ(pages, 4);
}

// Our scripts import only our own modules and build the page from text
// nodes: a radio text or a receiver's name with markup in it stays text.
TEST(WebAssets, ScriptsImportOurModulesAndWriteNoMarkup) {
    const std::regex import(R"(\bfrom\s+'([^']*)')");
    int scripts = 0;
    for (const TWebAsset& asset : WebAssets()) {
        if (asset.ContentType != "text/javascript" || StartsWithText(asset.Path, "/assets/uPlot"))
            continue;
        ++scripts;
        SCOPED_TRACE(std::string(asset.Path));
        const std::string js(asset.Data);
        for (const char* banned : {"innerHTML", "outerHTML", "insertAdjacentHTML", "document.write", "eval(",
                                   "new Function", "http://", "https://", "import("})
            EXPECT_EQ(js.find(banned), std::string::npos) << banned;
        for (auto it = std::sregex_iterator(js.begin(), js.end(), import); it != std::sregex_iterator();
             ++it) {
            const std::string target = (*it)[1];
            EXPECT_TRUE(StartsWithText(target, "/assets/") && FindWebAsset(target)) << target;
        }
    }
    EXPECT_GE(scripts, 5);
}

// The chart library is MIT licensed: its notice travels with it.
TEST(WebAssets, ChartLibraryLicenceIsServed) {
    const TWebAsset* licence = FindWebAsset("/assets/uPlot.LICENSE");
    ASSERT_NE(licence, nullptr);
    EXPECT_NE(licence->Data.find("MIT License"), std::string_view::npos);
    EXPECT_NE(licence->Data.find("The above copyright notice and this permission notice shall be included"),
              std::string_view::npos);
    const TWebAsset* library = FindWebAsset("/assets/uPlot.iife.min.js");
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(StartsWithText(library->Data, "/*!")) << "the library's header comment is kept";
}

} // namespace
