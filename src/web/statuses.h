#pragma once
// The HTTP statuses this server answers with, and the short plain answer it gives for a
// refusal: the status and its words, never anything the request carried.
#include <string>

namespace quentry::web {

// "Not Found" for 404; "Error" for a status not in the table.
const char* StatusWords(int status);
// "404 Not Found\n"
std::string RefusalBody(int status);
// A whole response of that refusal that closes the connection, for a connection the HTTP
// library does not answer itself.
std::string RefusalResponse(int status);

} // namespace quentry::web
