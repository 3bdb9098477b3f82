'use strict';

// The mail REST interface under /email.

const crypto = require('node:crypto');
const express = require('express');
const { JwtError } = require('./jwt');
const { toBase64, previewOf, escapeHtml } = require('./mailbox');
const { urlForLog } = require('./redact');

const STRICT_BASE64 = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;
const JSON_LIMIT = '50mb';

function cookieValue(header, name) {
  if (!header) return null;
  const all = Array.isArray(header) ? header.join('; ') : header;
  for (const part of all.split(';')) {
    const eq = part.indexOf('=');
    if (eq === -1) continue;
    if (part.slice(0, eq).trim() === name) return part.slice(eq + 1).trim();
  }
  return null;
}

function fail(res, status, message) {
  return res.status(status).json({ message });
}

// Parses JSON without failing the request on its own: the session check and a
// forced failure take precedence over a broken body, yet the request log
// still gets the body whenever it is readable.
function tolerantJson() {
  const parse = express.json({
    limit: JSON_LIMIT,
    verify: (req, _res, buf) => { req.rawBodyLength = buf.length; },
  });
  return (req, res, next) => parse(req, res, (err) => {
    if (err) req.bodyError = err;
    next();
  });
}

function visitCookie(state) {
  return (_req, res, next) => {
    state.visits += 1;
    res.append('Set-Cookie', `devserver_visit=${state.visits}; Path=/`);
    next();
  };
}

function sessionCheck(state, log) {
  return (req, res, next) => {
    const token = cookieValue(req.headers.cookie, 'auth_token');
    let payload;
    try {
      if (!token) throw new JwtError('missing', 'no auth_token cookie');
      payload = state.verifyToken(token);
    } catch (err) {
      if (!(err instanceof JwtError)) return next(err);
      log(`session refused (${err.code}) for ${req.method} ${urlForLog(req.originalUrl)}`);
      return state.config.authFailure === 'invalid-credentials'
        ? fail(res, 400, 'Invalid Credentials')
        : fail(res, 401, 'Unauthorized');
    }
    req.session = payload;
    const renew = state.config.renewToken;
    if (renew === true) {
      const user = payload.user && typeof payload.user === 'object' ? payload.user : state.user;
      res.set('auth_token', state.mintToken({ user }));
    } else if (typeof renew === 'string') {
      res.set('auth_token', renew);
    }
    next();
  };
}

// Only for a send or a reply, and before the forced failure, so that a held
// send can still be refused once let go.
function heldSend(state) {
  return (req, res, next) => {
    const isSend = req.method === 'POST' && (req.path === '/send' || /^\/[^/]+\/reply$/.test(req.path));
    if (!isSend) return next();
    state.answerSend((status) => (status === null ? next() : fail(res, status, 'Forced failure')));
  };
}

function forcedFailure(state) {
  return (_req, res, next) => {
    const status = state.config.failStatus;
    if (status !== null) return fail(res, status, 'Forced failure');
    next();
  };
}

function bodyProblems(req, res, next) {
  const err = req.bodyError;
  if (!err) return next();
  if (err.type === 'entity.too.large') return fail(res, 413, 'Request body too large');
  return fail(res, 400, 'Invalid JSON body');
}

// --- mail bodies -----------------------------------------------------------

function optionalText(body, key, errors) {
  const v = body[key];
  if (v === undefined || v === null) return null;
  if (typeof v !== 'string') errors.push(`"${key}" must be a text or null`);
  return v;
}

function requiredText(body, key, errors) {
  const v = body[key];
  if (typeof v !== 'string') errors.push(`"${key}" must be a text`);
  return v;
}

/**
 * Reads a send or draft body. `strict` is the send and reply form: a
 * non-empty "to" and the texts "message", "email_provider", "send_from".
 * Returns { mail, files } or { error }.
 */
function readMailBody(body, { strict }) {
  if (body === null || typeof body !== 'object' || Array.isArray(body)) {
    return { error: 'Request body must be a JSON object' };
  }
  const errors = [];
  const mail = {
    to: optionalText(body, 'to', errors),
    cc: optionalText(body, 'cc', errors),
    bcc: optionalText(body, 'bcc', errors),
    subject: optionalText(body, 'subject', errors),
  };
  if (strict) {
    mail.message = requiredText(body, 'message', errors);
    mail.email_provider = requiredText(body, 'email_provider', errors);
    mail.send_from = requiredText(body, 'send_from', errors);
  } else {
    mail.message = optionalText(body, 'message', errors);
    mail.email_provider = optionalText(body, 'email_provider', errors);
    mail.send_from = optionalText(body, 'send_from', errors);
  }
  if (errors.length) return { error: errors.join('; ') };
  if (strict && (!mail.to || !mail.to.trim())) return { error: 'Recipient ("to") is required' };

  const list = body.attachments ?? [];
  if (!Array.isArray(list)) return { error: '"attachments" must be a list' };
  const files = [];
  for (const [i, item] of list.entries()) {
    if (item === null || typeof item !== 'object' || Array.isArray(item)) return { error: `attachment ${i} must be an object` };
    if (typeof item.name !== 'string') return { error: `attachment ${i} needs a "name" text` };
    if (item.mimeType !== undefined && item.mimeType !== null && typeof item.mimeType !== 'string') {
      return { error: `attachment "${item.name}": "mimeType" must be a text` };
    }
    if (typeof item.base64Data !== 'string' || !STRICT_BASE64.test(item.base64Data)) {
      return { error: `attachment "${item.name}": "base64Data" is not valid Base64` };
    }
    files.push({ name: item.name, mimeType: item.mimeType ?? '', data: Buffer.from(item.base64Data, 'base64') });
  }
  return { mail, files };
}

function htmlFromPlain(text) {
  const paras = text.split(/\n{2,}/).map((p) => `<p>${escapeHtml(p).replace(/\n/g, '<br>')}</p>`);
  return `<html><head><meta charset="utf-8"></head><body>${paras.join('')}</body></html>`;
}

/** A stored message built from a send, reply or draft body. */
function storedMessage(state, session, { mail, files }, { tags, reply = null, threadId, subject }) {
  const blobs = new Map();
  const attachments = files.map((f) => {
    const attachmentId = `DEV${crypto.randomBytes(24).toString('base64url')}`;
    blobs.set(attachmentId, f.data);
    return { filename: f.name, mimeType: f.mimeType, attachmentId, size: f.data.length };
  });
  const user = session.user && typeof session.user === 'object' ? session.user : state.user;
  const senderName = [user.first_name, user.last_name].filter((s) => typeof s === 'string' && s).join(' ');
  const message = mail.message ?? '';
  const from = mail.send_from ?? '';
  const email = {
    _id: state.newEmailId(),
    email_preview: previewOf(message),
    subject: subject ?? mail.subject ?? '',
    delivered_to: mail.to ?? '',
    reply_to: from,
    received_from: from,
    received_date: new Date().toISOString(),
    google_labels: tags.filter((t) => t !== 'REPLY'),
    text_data: toBase64(message),
    user: state.ownerIdOf(user),
    cc: mail.cc ?? '',
    bcc: mail.bcc ?? '',
    attachments,
    provider: mail.email_provider || 'GMAIL',
    sender_name: senderName,
    text_html: toBase64(htmlFromPlain(message)),
    tags,
    provider_email_id: crypto.randomBytes(8).toString('hex'),
    thread_id: threadId ?? crypto.randomBytes(8).toString('hex'),
    reply,
  };
  state.addEmail(email, blobs);
  // The realtime side pushes it back to the user's own connections.
  state.emit('own-mail', email);
  return email;
}

// --- router ----------------------------------------------------------------

function emailRouter(state, { log = () => {} } = {}) {
  const router = express.Router({ strict: true, caseSensitive: true });
  router.use(visitCookie(state), tolerantJson(), sessionCheck(state, log), heldSend(state), forcedFailure(state),
    bodyProblems);

  const withEmail = (handler) => (req, res) => {
    const email = state.getEmail(req.params.id);
    if (!email) return fail(res, 404, 'Email not found');
    return handler(req, res, email);
  };
  const retag = (change) => withEmail((req, res, email) => {
    const updated = state.updateTags(email._id, change);
    res.json({ message: 'ok', id: updated._id, tags: updated.tags });
  });
  const attachmentReply = (data) => ({ size: data.length, data: data.toString('base64') });

  // Routes with a fixed first segment come before the "/:id/..." ones so an id
  // never shadows them; an id holding an encoded "/" stays one segment.
  router.get('/download/email/:id/attachments', withEmail((req, res, email) => {
    const replies = [];
    for (const a of email.attachments) {
      const data = state.attachmentBytes(email, a.attachmentId);
      if (!data) return fail(res, 404, `Attachment not found: ${a.attachmentId}`);
      replies.push(attachmentReply(data));
    }
    res.json(replies);
  }));
  router.get('/download/email/:id/attachment/:attachmentId', withEmail((req, res, email) => {
    const data = state.attachmentBytes(email, req.params.attachmentId);
    if (!data) return fail(res, 404, 'Attachment not found');
    res.json(attachmentReply(data));
  }));

  router.put('/archive/:id', retag(() => ['ARCHIVED']));
  router.put('/trash/:id', retag(() => ['TRASH']));
  router.put('/move/inbox/:id', retag(() => ['INBOX']));
  router.put('/pin/:id', retag((tags) => (tags.includes('PINNED') ? tags : [...tags, 'PINNED'])));
  router.put('/unpin/:id', retag((tags) => tags.filter((t) => t !== 'PINNED')));

  router.delete('/delete/:id', withEmail((req, res, email) => {
    state.deleteEmail(email._id);
    res.json({ message: 'ok', id: email._id });
  }));

  router.post('/send', (req, res) => {
    const parsed = readMailBody(req.body, { strict: true });
    if (parsed.error) return fail(res, 400, parsed.error);
    res.status(201).json(storedMessage(state, req.session, parsed, { tags: ['SENT'] }));
  });

  router.post('/draft/create', (req, res) => {
    const parsed = readMailBody(req.body, { strict: false });
    if (parsed.error) return fail(res, 400, parsed.error);
    res.status(201).json(storedMessage(state, req.session, parsed, { tags: ['DRAFT'] }));
  });

  router.post('/:id/reply', withEmail((req, res, parent) => {
    const parsed = readMailBody(req.body, { strict: true });
    if (parsed.error) return fail(res, 400, parsed.error);
    const subject = parsed.mail.subject || `Re: ${parent.subject}`;
    res.status(201).json(storedMessage(state, req.session, parsed, {
      tags: ['SENT', 'REPLY'], reply: parent._id, threadId: parent.thread_id, subject,
    }));
  }));

  router.put('/:id/remove-tag', withEmail((req, res, email) => {
    const tag = req.body && typeof req.body === 'object' ? req.body.tag : undefined;
    if (typeof tag !== 'string' || !tag) return fail(res, 400, '"tag" must be a non-empty text');
    res.json(state.updateTags(email._id, (tags) => tags.filter((t) => t !== tag)));
  }));

  router.get('/:id', withEmail((req, res, email) => res.json(email)));

  router.use((req, res) => fail(res, 404, 'Not found'));
  return router;
}

module.exports = { emailRouter, readMailBody, cookieValue, STRICT_BASE64 };
