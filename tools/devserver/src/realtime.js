'use strict';

// The Socket.IO side of the server: the "/login", "/user" and "/email"
// namespaces, what gets pushed on them, the consent page that finishes a
// sign-in or an account import, and the realtime test controls.

const {
  generateImportBatch, generateSecondAccountMailbox, importAccount, importBatchMessages,
} = require('./mailbox');
const { consentRouter } = require('./consent');

// The client sends a 36-character UUID; the bound only keeps a misbehaving
// peer from parking large keys in the token table.
const MAX_TEMPORARY_TOKEN_LENGTH = 100;
const MAX_IMPORT_COUNT = 100000;

function unauthorized() {
  // The message is all the client sees: CONNECT_ERROR {"message":"unauthorized"}.
  return new Error('unauthorized');
}

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// Messages of an import emitted between two waits for the connections.
const IMPORT_CHUNK = 200;

/**
 * Resolves once every socket's connection has written all it was given
 * (its transport writable again, nothing left in its buffer) or has closed;
 * always after a turn of the event loop, so timers such as the heartbeat run.
 */
async function takenIn(sockets) {
  await new Promise((resolve) => setImmediate(resolve));
  await Promise.all(sockets.map((socket) => new Promise((resolve) => {
    const conn = socket.conn;
    const check = () => {
      if (conn.readyState === 'closed' || (conn.transport.writable && conn.writeBuffer.length === 0)) {
        conn.transport.off('drain', wait);
        conn.off('close', check);
        resolve();
      }
    };
    const wait = () => setImmediate(check);
    conn.transport.on('drain', wait);
    conn.once('close', check);
    check();
  })));
}

function userRoom(userId) {
  return `user:${userId}`;
}

/**
 * Holds the namespaces and everything that emits on them. The consent page
 * and the dev routes only call the methods here.
 */
class RealtimeHub {
  constructor(io, state, log) {
    this.state = state;
    this.log = log;
    this.login = io.of('/login');
    this.user = io.of('/user');
    this.email = io.of('/email');
    // Temporary token -> the login sockets that presented it. A client that
    // logs out opens a second login connection beside the first, and a
    // reconnect presents the same token again, so one token can have several.
    this.loginSockets = new Map();
    this.startedAt = Date.now();
    this.incomingCount = 0;
    this.importing = Promise.resolve();

    this.login.use((socket, next) => {
      const token = socket.handshake.auth?.token;
      if (typeof token !== 'string' || token.length === 0 || token.length > MAX_TEMPORARY_TOKEN_LENGTH) {
        log('realtime: /login refused (no usable temporary token)');
        return next(unauthorized());
      }
      socket.data.temporaryToken = token;
      next();
    });
    this.login.on('connection', (socket) => this.trackLogin(socket));

    for (const nsp of [this.user, this.email]) {
      nsp.use((socket, next) => {
        let session;
        try {
          session = state.verifyToken(socket.handshake.auth?.token);
        } catch (err) {
          log(`realtime: ${nsp.name} refused (${err.code ?? 'error'})`);
          return next(unauthorized());
        }
        socket.data.session = session;
        socket.data.userId = state.ownerIdOf(session.user);
        next();
      });
      nsp.on('connection', (socket) => socket.join(userRoom(socket.data.userId)));
    }

    // Sent mail and saved drafts waiting for their push. A reset or a close
    // drops them: the mailbox they were made in is gone.
    this.ownMailTimers = new Set();
    state.on('own-mail', (email) => this.scheduleOwnMail(email));

    // Generated mail is numbered from the seed; a reset starts the numbering
    // over so a test run after a reset sees the same messages again.
    state.on('reset', () => {
      this.incomingCount = 0;
      this.cancelOwnMail();
    });
  }

  /**
   * Pushes a message the user sent or saved as "new-gmail-email" to that
   * user's email connections after the configured delay, as it stands then;
   * nothing when it was deleted meanwhile.
   */
  scheduleOwnMail(email) {
    const timer = setTimeout(() => {
      this.ownMailTimers.delete(timer);
      const stored = this.state.getEmail(email._id);
      if (!stored) return;
      const room = userRoom(stored.user);
      this.email.to(room).emit('new-gmail-email', stored);
      const connections = this.email.adapter.rooms.get(room)?.size ?? 0;
      this.log(`realtime: own ${stored.tags.join('+')} message as new-gmail-email to ${connections} email connection(s)`);
    }, this.state.config.ownMailPushDelayMs);
    timer.unref();
    this.ownMailTimers.add(timer);
  }

  cancelOwnMail() {
    for (const timer of this.ownMailTimers) clearTimeout(timer);
    this.ownMailTimers.clear();
  }

  trackLogin(socket) {
    const token = socket.data.temporaryToken;
    let sockets = this.loginSockets.get(token);
    if (!sockets) {
      sockets = new Set();
      this.loginSockets.set(token, sockets);
    }
    sockets.add(socket);
    socket.on('disconnect', () => {
      sockets.delete(socket);
      if (sockets.size === 0 && this.loginSockets.get(token) === sockets) this.loginSockets.delete(token);
    });
  }

  loginConnectionsOf(temporaryToken) {
    return this.loginSockets.get(temporaryToken)?.size ?? 0;
  }

  socketsInRoom(room) {
    return [...(this.email.adapter.rooms.get(room) ?? [])].map((id) => this.email.sockets.get(id)).filter(Boolean);
  }

  emailConnectionsOf(session) {
    return this.email.adapter.rooms.get(userRoom(this.state.ownerIdOf(session.user)))?.size ?? 0;
  }

  /** The mailbox's "now", moving on from --now at the pace of the real clock. */
  now() {
    return this.state.now + (Date.now() - this.startedAt);
  }

  connections() {
    return {
      login: this.login.sockets.size,
      user: this.user.sockets.size,
      email: this.email.sockets.size,
      loginTokens: [...this.loginSockets.keys()],
    };
  }

  // --- sign-in and account import (the consent page) ------------------------

  /**
   * Emits "user-ready" with a new session of the sample user to every login
   * connection that presented the temporary token. Returns null, emitting
   * nothing, when no connection did.
   */
  completeSignIn(temporaryToken) {
    const sockets = this.loginSockets.get(temporaryToken);
    if (!sockets || sockets.size === 0) return null;
    const token = this.state.mintToken();
    for (const socket of sockets) socket.emit('user-ready', { token });
    this.log(`realtime: user-ready to ${sockets.size} login connection(s)`);
    return { token, connections: sockets.size };
  }

  /**
   * Imports the second generated account for the session's user: stores its
   * messages, then emits each as "imported-email" and finally
   * "finished-importing-emails" to that user's email connections. Returns
   * null, storing and emitting nothing, when the user has none open.
   */
  completeImport(session) {
    const userId = this.state.ownerIdOf(session.user);
    const room = userRoom(userId);
    const connections = this.emailConnectionsOf(session);
    if (connections === 0) return null;
    const owner = { ...this.state.user, ...(isObject(session.user) ? session.user : {}), _id: userId };
    const { account, emails, blobs } = generateSecondAccountMailbox({ seed: this.state.seed, now: this.now(), user: owner });
    this.state.addEmails(emails, blobs);
    this.emitImport(this.email.to(room), () => this.socketsInRoom(room), emails, account.email);
    this.log(`realtime: importing ${emails.length} message(s) of ${account.email} to ${connections} email connection(s)`);
    return { account: account.email, count: emails.length, connections };
  }

  /**
   * Emits the burst in order, as fast as the connections take it in: after
   * each chunk it waits until every receiving connection has handed what it
   * holds to the kernel. Emitted in one loop, a large burst sat in memory
   * behind the loop and the heartbeat's pings queued behind all of it, so a
   * client still taking the burst in missed the ping timeout and was dropped.
   * Imports follow one another whole, in the order they were asked for.
   */
  emitImport(target, sockets, emails, address) {
    const run = async () => {
      let sent = 0;
      for (const email of emails) {
        target.emit('imported-email', email);
        if (++sent % IMPORT_CHUNK === 0) await takenIn(sockets());
      }
      target.emit('finished-importing-emails', address);
    };
    this.importing = this.importing.then(run).catch((err) => this.log(`realtime: an import stopped: ${err.message}`));
  }

  // --- test controls and the demo timer ---------------------------------------

  primaryAddress() {
    const user = this.state.user;
    return user.google_information?.[0]?.email ?? user.email_address;
  }

  /** A freshly generated unread inbox message, stored and pushed. */
  pushNewEmail({ valid = true } = {}) {
    const n = this.incomingCount++;
    const { emails } = generateImportBatch({
      seed: `${this.state.seed}/incoming/${n}`, count: 1, account: this.primaryAddress(), user: this.state.user,
      now: this.now(), days: 0, size: 'small', tags: ['INBOX', 'UNREAD'],
    });
    const email = emails[0];
    if (this.state.emails.has(email._id)) email._id = this.state.newEmailId();
    // An empty provider is one of the fields that fail the client's validity test.
    if (!valid) email.provider = '';
    return this.pushEmail(email);
  }

  pushEmail(email) {
    if (typeof email._id === 'string' && email._id) this.state.addEmail(email);
    this.email.emit('new-gmail-email', email);
    this.log(`realtime: new-gmail-email to ${this.email.sockets.size} email connection(s)`);
    return email;
  }

  importBatch({ count, account, size, seed }) {
    const started = process.hrtime.bigint();
    // Made and stored one by one as they go out, as a server passing on what
    // it fetches would: the first is sent at once, not after the whole batch.
    const state = this.state;
    const made = importBatchMessages({
      seed: seed ?? state.seed, count, account, user: state.user, now: this.now(), size,
    }, state.blobs);
    const stored = (function* storedAsMade() {
      for (const email of made) yield state.addEmail(email);
    })();
    this.emitImport(this.email, () => [...this.email.sockets.values()], stored, account);
    const ms = Math.round(Number(process.hrtime.bigint() - started) / 1e5) / 10;
    this.log(`realtime: importing ${count} message(s) of ${account} to ${this.email.sockets.size} email connection(s), generated in ${ms}ms`);
    return { count, account, ms, connections: this.email.sockets.size };
  }
}

// --- dev routes ----------------------------------------------------------------

function bodyOf(req, allowed) {
  const body = req.body ?? {};
  if (!isObject(body)) return { error: 'body must be a JSON object' };
  const unknown = Object.keys(body).find((k) => !allowed.includes(k));
  if (unknown !== undefined) return { error: `unknown key "${unknown}"` };
  return { body };
}

function addDevRoutes(router, hub, state) {
  const bad = (res, message) => res.status(400).json({ message });

  router.get('/realtime/connections', (_req, res) => res.json(hub.connections()));

  router.post('/realtime/new-email', (req, res) => {
    const { body, error } = bodyOf(req, ['message', 'valid']);
    if (error) return bad(res, error);
    if (body.valid !== undefined && typeof body.valid !== 'boolean') return bad(res, '"valid" must be true or false');
    if (body.message !== undefined) {
      if (!isObject(body.message)) return bad(res, '"message" must be an object');
      // A given message goes out exactly as given; "valid" only shapes a
      // generated one, so the two together would be ambiguous.
      if (body.valid !== undefined) return bad(res, '"valid" applies to a generated message only, not with "message"');
      return res.json(hub.pushEmail(structuredClone(body.message)));
    }
    res.json(hub.pushNewEmail({ valid: body.valid ?? true }));
  });

  router.post('/realtime/import', (req, res) => {
    const { body, error } = bodyOf(req, ['count', 'account', 'size', 'seed']);
    if (error) return bad(res, error);
    const { count, account = importAccount().email, size = 'realistic', seed } = body;
    if (!Number.isInteger(count) || count < 0 || count > MAX_IMPORT_COUNT) {
      return bad(res, `"count" must be an integer from 0 to ${MAX_IMPORT_COUNT}`);
    }
    if (typeof account !== 'string' || !account) return bad(res, '"account" must be a non-empty text');
    if (size !== 'realistic' && size !== 'small') return bad(res, '"size" must be "realistic" or "small"');
    if (seed !== undefined && typeof seed !== 'string' && !Number.isInteger(seed)) return bad(res, '"seed" must be an integer or a text');
    res.json(hub.importBatch({ count, account, size, seed }));
  });

  router.post('/realtime/error', (req, res) => {
    const { body, error } = bodyOf(req, ['message']);
    if (error) return bad(res, error);
    if (body.message !== undefined && typeof body.message !== 'string') return bad(res, '"message" must be a text');
    const payload = body.message === undefined ? {} : { message: body.message };
    hub.email.emit('error', payload);
    res.json({ payload, connections: hub.email.sockets.size });
  });

  router.post('/realtime/renew', (req, res) => {
    const { body, error } = bodyOf(req, ['token']);
    if (error) return bad(res, error);
    if (body.token !== undefined && typeof body.token !== 'string') return bad(res, '"token" must be a text');
    // Each connection gets a token for its own session's user, as a real
    // renewal would; a given text goes to all of them unchanged.
    const tokens = [];
    for (const socket of hub.user.sockets.values()) {
      const sessionUser = socket.data.session?.user;
      const token = body.token ?? state.mintToken({ user: isObject(sessionUser) ? sessionUser : state.user });
      socket.emit('update-user-credentials', token);
      tokens.push(token);
    }
    res.json({ connections: tokens.length, tokens });
  });

  router.post('/realtime/new-gmail-account', (req, res) => {
    const { body, error } = bodyOf(req, ['payload']);
    if (error) return bad(res, error);
    let payload = body.payload;
    if (payload === undefined) {
      // The account without its provider tokens: those never leave a server.
      const { id, email, picture, verified_email: verified } = importAccount();
      payload = { id, email, picture, verified_email: verified };
    }
    hub.user.emit('new-gmail-account', payload);
    res.json({ payload, connections: hub.user.sockets.size });
  });
}

/**
 * Attaches the namespaces to io. extras: devRouter (the /__dev Router, or null
 * without --dev-controls), log (one stderr line), newMailEvery (seconds
 * between generated "new-gmail-email" pushes; off when absent or 0).
 * Returns { hub, router, close }: router carries the consent page and must be
 * mounted on the app; close stops the timer.
 */
function attachRealtime(io, state, extras = {}) {
  const log = typeof extras.log === 'function' ? extras.log : () => {};
  const hub = new RealtimeHub(io, state, log);
  if (extras.devRouter) addDevRoutes(extras.devRouter, hub, state);

  let timer = null;
  if (extras.newMailEvery > 0) {
    timer = setInterval(() => hub.pushNewEmail(), extras.newMailEvery * 1000);
    timer.unref();
  }

  const router = consentRouter(state, hub);

  return {
    hub,
    router,
    close() {
      if (timer) clearInterval(timer);
      timer = null;
      hub.cancelOwnMail();
    },
  };
}

module.exports = { attachRealtime, RealtimeHub, MAX_TEMPORARY_TOKEN_LENGTH };
