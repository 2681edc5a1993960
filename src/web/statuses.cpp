/*
 * Maps HTTP status codes to their reason phrases and builds the plain-text refusal, either as a
 * body alone or as a whole raw HTTP/1.1 response with its headers.
 */
#include "statuses.h"

namespace quentry::web {

const char* StatusWords(int status)
{
    switch (status) {
    case 200: return "OK";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 421: return "Misdirected Request";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    }
    return "Error";
}

std::string RefusalBody(int status) { return std::to_string(status) + ' ' + StatusWords(status) + '\n'; }

// Content-Length counts the body's bytes. A 503 adds Retry-After: 5 so the client waits five
// seconds, and Connection: close tells the client the connection ends after this answer.
std::string RefusalResponse(int status)
{
    const std::string body = RefusalBody(status);
    std::string r = "HTTP/1.1 " + std::to_string(status) + ' ' + StatusWords(status) + "\r\n";
    r += "Content-Type: text/plain; charset=utf-8\r\n";
    r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (status == 503) r += "Retry-After: 5\r\n";
    r += "Connection: close\r\n\r\n";
    return r + body;
}

} // namespace quentry::web
