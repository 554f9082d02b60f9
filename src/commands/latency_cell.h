#pragma once
// The latency cell A6: a click measures the broker's round trip again and sets the
// pacing period ZDelay from it.

// Signed in only: five timed balance requests on the broker worker (the window goes on
// meanwhile); then ZLatency, ZJitter, ZDelay, the RTT line or the red failure line, and
// the class in whole seconds in A6. A click while a measurement is out does nothing.
void A6Pressed();
