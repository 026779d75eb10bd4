#include "engine/services/Http.h"

#include <algorithm>
#include <cctype>

// The request, response and owner classes, shared by every HttpClient backend (libcurl on the
// desktop and Android, the browser's Fetch on the web).
namespace engine
{

HttpOwner::HttpOwner()
    : m_alive(std::make_shared<char>(0))
{
}

HttpOwner::HttpOwner(const HttpOwner&)
    : HttpOwner()
{
}

HttpOwner& HttpOwner::operator=(const HttpOwner&)
{
    // Assignment does not carry the other owner's requests over; ours stay ours.
    return *this;
}

void HttpOwner::cancelRequests()
{
    m_alive = std::make_shared<char>(0);
}

HttpRequest* HttpRequest::create()
{
    auto* request = new HttpRequest();
    request->autorelease();
    return request;
}

bool HttpRequest::isOrphaned() const
{
    return m_hasOwner && m_owner.expired();
}

HttpResponse::HttpResponse(HttpRequest* request)
    : m_request(request)
{
    if (m_request)
        m_request->retain();
}

HttpResponse::~HttpResponse()
{
    if (m_request)
        m_request->release();
}

std::string HttpResponse::getHeader(const std::string& name) const
{
    for (const auto& [key, value] : m_headers)
    {
        if (key.size() == name.size() && std::equal(key.begin(),
                                                    key.end(),
                                                    name.begin(),
                                                    [](char a, char b) {
                                                        return std::tolower(static_cast<unsigned char>(a)) ==
                                                               std::tolower(static_cast<unsigned char>(b));
                                                    }))
            return value;
    }
    return {};
}

void HttpResponse::addHeader(std::string name, std::string value)
{
    m_headers.emplace_back(std::move(name), std::move(value));
}

} // namespace engine
