// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The windows' event handlers run under the one event-handler guard of the component layer
// (eventguard.h: Abort ends a handler silently, any other error is reported). The frame routes
// what the guard reports into the standard error box of its message service.

#include "eventguard.h"

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

namespace velmora {

namespace detail {

// Calls the handler with as many of the leading arguments as it takes (Qt passes, for example,
// a private tag after the arguments of some signals).
template <std::size_t Count, typename Handler, typename Tuple>
void callWithLeading(Handler &handler, Tuple &arguments)
{
    const auto takes = []<std::size_t... I>(std::index_sequence<I...>)
    {
        return std::is_invocable_v<Handler &, std::tuple_element_t<I, Tuple>...>;
    };
    if constexpr (takes(std::make_index_sequence<Count>{})) {
        [&]<std::size_t... I>(std::index_sequence<I...>)
        {
            handler(std::get<I>(arguments)...);
        }
        (std::make_index_sequence<Count>{});
    } else {
        static_assert(Count > 0, "the handler takes none of the signal's arguments");
        if constexpr (Count > 0)
            callWithLeading<Count - 1>(handler, arguments);
    }
}

} // namespace detail

// A slot that runs `handler` with the signal's arguments under the guard:
//   connect(button, &QPushButton::clicked, this, guarded([this] { btInserisciClick(); }));
template <typename Handler>
auto guarded(Handler handler)
{
    return [handler = std::move(handler)](const auto &...arguments) mutable {
        guardEvent([&] {
            auto tuple = std::tie(arguments...);
            detail::callWithLeading<sizeof...(arguments)>(handler, tuple);
        });
    };
}

// Makes the guard report errors in the frame's standard error box (showErrorBox in messages.h),
// so that they reach the message service in use. Start-up installs it; so does
// FrameServicesRecorder, for its lifetime.
void reportErrorsInErrorBox();

} // namespace velmora
