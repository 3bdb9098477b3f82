'use strict';

// Everything the running server remembers: the mailbox, the attachment bytes,
// the dev config, the request log and the signing secret. The HTTP layer and
// the realtime layer both work on one instance of this.

const crypto = require('node:crypto');
const { EventEmitter } = require('node:events');
const jwt = require('./jwt');
const { generateMailbox, sampleUser, SAMPLE_USER_ID } = require('./mailbox');

const DEFAULT_CONFIG = Object.freeze({
  authFailure: '401',
  renewToken: false,
  failStatus: null,
  // A server that imports the user's mail imports what was sent from it too,
  // so a sent message or a saved draft comes back on "/email" a moment later.
  ownMailPushDelayMs: 1000,
  // Sends and replies wait for their answer until this is switched off again,
  // so that a client test can act while its message is on its way.
  holdSends: false,
});

const MAX_OWN_MAIL_PUSH_DELAY_MS = 60000;

const DEFAULT_TOKEN_LIFETIME = 3600;

class DevState extends EventEmitter {
  constructor({ seed = 1, messages = 300, now = Date.now(), secret } = {}) {
    super();
    this.seed = seed;
    this.messageCount = messages;
    this.now = new Date(now).getTime();
    this.secret = secret ?? crypto.randomBytes(32);
    this.user = sampleUser();
    this.requestLog = [];
    this.visits = 0;
    this.heldSends = [];
    this.reset();
  }

  /** Back to the generated mailbox, default config and an empty log. */
  reset() {
    const { emails, blobs } = generateMailbox({
      seed: this.seed, now: this.now, count: this.messageCount, user: this.user,
    });
    this.emails = new Map(emails.map((e) => [e._id, e]));
    this.blobs = blobs;
    this.config = { ...DEFAULT_CONFIG };
    this.releaseSends();
    this.requestLog = [];
    this.emit('reset');
  }

  // --- sessions -----------------------------------------------------------

  mintToken({ user = this.user, expiresIn = DEFAULT_TOKEN_LIFETIME, payload } = {}) {
    if (payload) return jwt.sign(payload, this.secret);
    const iat = Math.floor(Date.now() / 1000);
    // jti keeps two tokens minted in the same second distinguishable, so a
    // client test can tell a renewed token from the one it sent.
    return jwt.sign({ user, iat, exp: iat + expiresIn, jti: crypto.randomBytes(8).toString('hex') }, this.secret);
  }

  /** The payload of a valid session token; throws a JwtError otherwise. */
  verifyToken(token) {
    return jwt.verify(token, this.secret);
  }

  // --- mailbox ------------------------------------------------------------

  newEmailId() {
    for (;;) {
      const id = crypto.randomBytes(12).toString('hex');
      if (!this.emails.has(id)) return id;
    }
  }

  getEmail(id) {
    return this.emails.get(id) ?? null;
  }

  /** Messages holding the tag (all when tag is empty), newest first. */
  listEmails(tag) {
    const list = [...this.emails.values()].filter((e) => !tag || e.tags.includes(tag));
    return list.sort((a, b) => (a.received_date < b.received_date ? 1 : a.received_date > b.received_date ? -1 : 0));
  }

  addEmail(email, blobs = new Map()) {
    this.emails.set(email._id, email);
    for (const [id, data] of blobs) this.blobs.set(id, data);
    this.emit('change', { type: 'added', email });
    return email;
  }

  /** Many at once; the blobs are copied once rather than once per message. */
  addEmails(emails, blobs = new Map()) {
    for (const [id, data] of blobs) this.blobs.set(id, data);
    for (const email of emails) {
      this.emails.set(email._id, email);
      this.emit('change', { type: 'added', email });
    }
    return emails;
  }

  updateTags(id, change) {
    const email = this.emails.get(id);
    if (!email) return null;
    email.tags = change([...email.tags]);
    this.emit('change', { type: 'updated', email });
    return email;
  }

  deleteEmail(id) {
    const email = this.emails.get(id);
    if (!email) return false;
    this.emails.delete(id);
    // Bytes stay when another message (a nested reply copy) still names them.
    const stillUsed = new Set();
    for (const other of this.emails.values()) for (const a of other.attachments) stillUsed.add(a.attachmentId);
    for (const a of email.attachments) if (!stillUsed.has(a.attachmentId)) this.blobs.delete(a.attachmentId);
    this.emit('change', { type: 'deleted', email });
    return true;
  }

  attachmentBytes(email, attachmentId) {
    if (!email.attachments.some((a) => a.attachmentId === attachmentId)) return null;
    return this.blobs.get(attachmentId) ?? null;
  }

  ownerIdOf(sessionUser) {
    return sessionUser && typeof sessionUser._id === 'string' && sessionUser._id ? sessionUser._id : SAMPLE_USER_ID;
  }

  // --- dev config ---------------------------------------------------------

  /** Applies a partial config; returns an error text for a bad value. */
  applyConfig(patch) {
    if (patch === null || typeof patch !== 'object' || Array.isArray(patch)) return 'config must be a JSON object';
    const next = { ...this.config };
    for (const [key, value] of Object.entries(patch)) {
      switch (key) {
        case 'authFailure':
          if (value !== '401' && value !== 'invalid-credentials') return 'authFailure must be "401" or "invalid-credentials"';
          next.authFailure = value;
          break;
        case 'renewToken':
          if (typeof value !== 'boolean' && typeof value !== 'string') return 'renewToken must be true, false or a text';
          next.renewToken = value;
          break;
        case 'failStatus':
          if (value !== null && !(Number.isInteger(value) && value >= 200 && value <= 599)) {
            return 'failStatus must be null or an HTTP status from 200 to 599';
          }
          next.failStatus = value;
          break;
        case 'ownMailPushDelayMs':
          if (!(Number.isInteger(value) && value >= 0 && value <= MAX_OWN_MAIL_PUSH_DELAY_MS)) {
            return `ownMailPushDelayMs must be an integer from 0 to ${MAX_OWN_MAIL_PUSH_DELAY_MS}`;
          }
          next.ownMailPushDelayMs = value;
          break;
        case 'holdSends':
          if (typeof value !== 'boolean') return 'holdSends must be true or false';
          next.holdSends = value;
          break;
        default:
          return `unknown config key "${key}"`;
      }
    }
    this.config = next;
    if (!next.holdSends) this.releaseSends();
    return null;
  }

  /**
   * Runs `answer(null)` now, or once sends are let go: `answer(status)` with
   * the status to refuse it with, or null to answer as the server stands.
   */
  answerSend(answer) {
    if (this.config.holdSends) this.heldSends.push(answer);
    else answer(null);
  }

  /** Stops holding sends and answers those held, refused with `status` if given. */
  releaseSends(status = null) {
    this.config = { ...this.config, holdSends: false };
    const held = this.heldSends;
    this.heldSends = [];
    for (const answer of held) answer(status);
  }
}

module.exports = { DevState, DEFAULT_CONFIG, DEFAULT_TOKEN_LIFETIME, MAX_OWN_MAIL_PUSH_DELAY_MS };
