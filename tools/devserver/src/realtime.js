'use strict';

/**
 * The place where the Socket.IO namespaces "/login", "/user" and "/email" get
 * attached. createDevServer calls this once with the server's Socket.IO
 * instance and its state; state.verifyToken(token) checks a session token and
 * state emits 'change' ({ type, email }) and 'reset' when the mailbox moves.
 * Nothing is attached yet.
 */
function attachRealtime(_io, _state) {}

module.exports = { attachRealtime };
