// The stand-in core's session: what makes the substitute core a tool for
// trying a host, without tskelvar-host or any test steering it.
//
// The setting. At an Init that begins a session, the core reads the
// environment variable TSKELVAR_STANDIN_SESSION: "default" is tskelvar-host's
// default session, anything else the path of a scenario file. Without it, a
// file tskelvarcore-session.jsonl beside the core library is the session.
// Without either the core plays nothing and answers 0, as the driver's
// initial settings say. A session that cannot be read, or that holds no
// step, is told on standard error (as tskelvar-host tells it of the same
// file), and that Init answers 1.
//
// Playing. The host, not the session, decides which exports run; a session's
// host-to-plug-in steps are the places where the host's calls arrive. When a
// facade call arrives that the next such step of the session makes (or a
// later one in the same cycle, skipping the steps between), the core plays
// the session up to that step, answers the call, and plays on to the
// following host-to-plug-in step. To play a step is: a core.* step sets what
// the core answers from then on; a core event is raised, in order, on a
// thread of the core's own; host.* steps and VornSwgPidUpdate (which never
// reaches the core) are the stand-in host's and are passed over. A call that
// the rest of the cycle does not make is answered with the settings in force
// and moves nothing. Uninit waits until every event played so far has been
// raised, then stops the core's thread. Init keeps its working directory as
// the one GetWorkingDirectory answers, with a session or without, until a
// core.workingDirectory step.
//
// Order. The events are raised one at a time, in the session's order, never
// on a host's thread, and none before the call of the host-to-plug-in step
// ahead of it has reached the core; nothing more is promised, as a real core
// raises its events independently of the host's calls: an event played
// before a step may reach the host after that step's call, and later ones,
// have returned (waiting for it would deadlock a host function that calls
// an export).
//
// Unloading. When the facade goes without Uninit (the plug-in is unloaded,
// maybe under the system's loader lock), the core's thread is told to stop,
// events not yet raised are dropped, and only an event already inside the
// plug-in is waited for; the thread then ends on its own, in code that stays
// mapped (session_player.cpp), and leaves nothing behind.
// When an Init finds no VornInit ahead, the session starts again from its
// first step, the setting read afresh and the answers back to 0 (and back
// to no working directory), also when the setting then names no session.
//
// The driver wins: once a process steers the core through the driver
// (core/simulator.h), as tskelvar-host and the tests do, no session is
// played in it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "core/simulator.h"

namespace Core::SessionPlayer {

// Plays the session around the facade call `call`: up to the step that makes
// it, then `answer` (which reads the call's answer), then on to the next
// host-to-plug-in step. Answers a code that replaces the call's answer (the
// session could not be read), or none.
std::optional<std::int32_t> play(const Simulator::FacadeCall& call,
                                 const std::function<void()>& answer);

// Uninit has been answered: waits until every event played so far has been
// raised and stops the core's thread (not when called on that thread).
void finish();

// The facade goes without Uninit: events not yet raised are dropped, an
// event inside the plug-in is waited for, and the thread is told to stop
// (never waited for). No code of the plug-in runs on it after this returns.
void abandon() noexcept;

// The driver is in use: nothing is played from now on.
void disable() noexcept;

}  // namespace Core::SessionPlayer

namespace Core::detail {

// The simulated core's settings, for the session to set without counting as
// a driver's use.
void setResult(Simulator::Operation operation, std::int32_t code);
void setWorkingDirectory(String directory);
void resetAnswers();
std::shared_ptr<ITesselAPICallback> heldCallback();

}  // namespace Core::detail
