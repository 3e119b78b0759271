#pragma once
// How the monitor's endpoint answers a request: whole answers with their
// length, the security headers every page and asset carries, and gzip for
// the clients that take it; and what a request's query says. Shared by the
// metrics page and the web console.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct mg_connection;
struct mg_request_info;

inline constexpr const char* kPlainTextType = "Content-Type: text/plain; charset=utf-8\r\n";

// Headers sent with every answer of the endpoint: nothing it serves may be
// framed, sniffed into another type, cached by a proxy, or load anything
// from another origin; a page runs only the scripts it is served with.
extern const char* const kSecurityHeaders;

// One whole answer; the connection closes after it. Headers: complete lines,
// each ending in "\r\n" (Content-Length and Connection are added). A HEAD
// request gets the headers only.
void Respond(mg_connection* Conn, const char* Status, const char* Headers, std::string_view Body);
// As Respond, the body gzipped when the client takes gzip and it is worth it.
void RespondPacked(mg_connection* Conn, const char* Status, const char* Headers, std::string_view Body);

// Whether the client takes a gzip body.
[[nodiscard]] bool AcceptsGzip(const mg_connection* Conn);
// Body as one gzip member at the fastest level; empty when zlib fails.
[[nodiscard]] std::string Gzip(std::string_view Body);
// Whether the request is a HEAD.
[[nodiscard]] bool IsHeadRequest(const mg_connection* Conn);

// A query's value, URL-decoded; nothing when absent or longer than MaxBytes.
[[nodiscard]] std::optional<std::string> QueryValue(const mg_request_info& Request, const char* Name,
                                                    size_t MaxBytes = 1023);
