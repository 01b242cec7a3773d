// What the system says about the network and about waking from sleep, for
// the portable layer's SystemWatchPeer. Only the backend and its tests
// include it: the tests call the system's callback as the system does.
#pragma once

#include <winsock2.h>
#include <ws2ipdef.h>

#include "Win32.h"

#include <iphlpapi.h>
#include <netioapi.h>

namespace win32 {

// The system's call when a unicast address of the machine is added,
// deleted or changed (NotifyUnicastIpAddressChange), on a thread of the
// system's; Context is the watch, as a backend::SystemWatchPeer. An address
// that came or changed, other than loopback, is a network that is up: the
// watch calls OnNetworkUp on the main thread, once for all the calls that
// came before it got there.
void WINAPI AddressChanged(void* Context, MIB_UNICASTIPADDRESS_ROW* Row, MIB_NOTIFICATION_TYPE Type);

}  // namespace win32
