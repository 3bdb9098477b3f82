'use strict';

/**
 * The place where the Socket.IO namespaces "/login", "/user" and "/email" get
 * attached. createDevServer calls this once, before listening, with:
 *   io     the Socket.IO server on the HTTP server's port (path "/socket.io/")
 *   state  the shared DevState: state.verifyToken(token) checks a session
 *          token (throws on a bad one), state.addEmail(...) stores mail, and
 *          state emits 'change' ({ type, email }) and 'reset'
 *   extras { devRouter, log }: devRouter is the express Router under /__dev
 *          (null without --dev-controls), where test triggers such as "push
 *          this message now" can be added; log writes one stderr line
 * Nothing is attached yet.
 */
function attachRealtime(_io, _state, _extras = {}) {}

module.exports = { attachRealtime };
