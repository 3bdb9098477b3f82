'use strict';

// HS256 JSON Web Tokens, just enough for the session cookie and the dev token
// endpoint. Kept in-house so the server has no crypto dependency beyond node.

const crypto = require('node:crypto');

const HEADER = { alg: 'HS256', typ: 'JWT' };
const SEGMENT = /^[A-Za-z0-9_-]+$/;

class JwtError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'JwtError';
    this.code = code;
  }
}

function base64urlEncode(input) {
  const buf = Buffer.isBuffer(input) ? input : Buffer.from(String(input), 'utf8');
  return buf.toString('base64url');
}

function base64urlDecode(segment) {
  // Buffer's base64url decoder silently skips foreign characters, so the
  // alphabet has to be enforced first or garbage would decode to something.
  if (typeof segment !== 'string' || !SEGMENT.test(segment) || segment.length % 4 === 1) {
    throw new JwtError('malformed', 'not base64url');
  }
  return Buffer.from(segment, 'base64url');
}

function secretBytes(secret) {
  if (Buffer.isBuffer(secret)) return secret;
  if (typeof secret === 'string' && secret.length > 0) return Buffer.from(secret, 'utf8');
  throw new TypeError('JWT secret must be a non-empty string or a Buffer');
}

function hmac(secret, data) {
  return crypto.createHmac('sha256', secretBytes(secret)).update(data).digest();
}

function sign(payload, secret) {
  if (payload === null || typeof payload !== 'object' || Array.isArray(payload)) {
    throw new TypeError('JWT payload must be an object');
  }
  const head = base64urlEncode(JSON.stringify(HEADER));
  const body = base64urlEncode(JSON.stringify(payload));
  const input = `${head}.${body}`;
  return `${input}.${base64urlEncode(hmac(secret, input))}`;
}

function parseJsonSegment(segment) {
  let value;
  try {
    value = JSON.parse(base64urlDecode(segment).toString('utf8'));
  } catch (err) {
    if (err instanceof JwtError) throw err;
    throw new JwtError('malformed', 'segment is not JSON');
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw new JwtError('malformed', 'segment is not a JSON object');
  }
  return value;
}

/**
 * Checks a token and returns its payload. Throws a JwtError whose code is
 * 'malformed', 'algorithm', 'signature' or 'expired'. A token without a
 * numeric "exp" is refused as malformed: the client cannot judge its expiry
 * either and would treat it as absent.
 */
function verify(token, secret, { nowSeconds = Date.now() / 1000 } = {}) {
  if (typeof token !== 'string') throw new JwtError('malformed', 'token is not text');
  const parts = token.split('.');
  if (parts.length !== 3) throw new JwtError('malformed', 'token does not have three parts');
  const [head, body, sig] = parts;

  const header = parseJsonSegment(head);
  if (header.alg !== 'HS256') throw new JwtError('algorithm', 'unsupported algorithm');

  const given = base64urlDecode(sig);
  const expected = hmac(secret, `${head}.${body}`);
  // Length is compared first because timingSafeEqual refuses unequal lengths;
  // the length of an HMAC-SHA256 is public anyway.
  if (given.length !== expected.length || !crypto.timingSafeEqual(given, expected)) {
    throw new JwtError('signature', 'bad signature');
  }

  const payload = parseJsonSegment(body);
  if (typeof payload.exp !== 'number' || !Number.isFinite(payload.exp)) {
    throw new JwtError('malformed', 'no numeric exp claim');
  }
  if (nowSeconds > payload.exp) throw new JwtError('expired', 'token expired');
  return payload;
}

/** Reads the payload without checking anything; for logs and tests only. */
function decodeUnverified(token) {
  const parts = String(token).split('.');
  if (parts.length !== 3) throw new JwtError('malformed', 'token does not have three parts');
  return parseJsonSegment(parts[1]);
}

module.exports = { sign, verify, decodeUnverified, base64urlEncode, base64urlDecode, JwtError };
