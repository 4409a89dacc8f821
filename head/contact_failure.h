#pragma once
// Why a request to the programming service failed, in the operator's words: what the service
// did (answered with an error status, did not answer, answered something unreadable), shown
// beside "Failed to contact TQ8R5M".
#include "app/curl_request.h"

#include <QString>

// For a request that failed (r.code is not CURLE_OK); timeoutMs is the bound it was given.
QString contact_failure_why(const CurlResult &r, long timeoutMs);
