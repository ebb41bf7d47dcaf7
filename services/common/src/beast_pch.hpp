// Precompiled header of the Beast units. The build copies it beside its .gch
// and each Beast unit includes it first as "zavo_beast_pch.hpp"; a plain
// #include (unlike -include) keeps clang-based tools from tripping over GCC's
// precompiled file.
#ifndef ZAVO_BEAST_PCH_HPP
#define ZAVO_BEAST_PCH_HPP

#define BOOST_BEAST_USE_STD_STRING_VIEW 1

#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>

#endif  // ZAVO_BEAST_PCH_HPP
