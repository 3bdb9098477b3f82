'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const jwt = require('../src/jwt');

const SECRET = 'unit-secret';
const now = 1_800_000_000;

function forge(header, payload, secret = SECRET) {
  const h = Buffer.from(JSON.stringify(header)).toString('base64url');
  const p = Buffer.from(typeof payload === 'string' ? payload : JSON.stringify(payload)).toString('base64url');
  const sig = crypto.createHmac('sha256', secret).update(`${h}.${p}`).digest('base64url');
  return `${h}.${p}.${sig}`;
}

test('a signed token verifies and gives back its payload, non-ASCII included', () => {
  const payload = { user: { first_name: 'Zoë', email_address: 'z@example.com' }, iat: now, exp: now + 60 };
  const token = jwt.sign(payload, SECRET);
  assert.match(token, /^[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+$/);
  assert.deepEqual(jwt.verify(token, SECRET, { nowSeconds: now }), payload);
  // The header is the standard one, so other JWT readers accept it.
  assert.deepEqual(JSON.parse(Buffer.from(token.split('.')[0], 'base64url')), { alg: 'HS256', typ: 'JWT' });
  // Same algorithm as an independent HMAC computation.
  assert.equal(token, forge({ alg: 'HS256', typ: 'JWT' }, payload));
});

test('tokens that must be refused', async (t) => {
  const good = jwt.sign({ exp: now + 60 }, SECRET);
  const [h, p, s] = good.split('.');
  const flipped = s.slice(0, -2) + (s.at(-2) === 'A' ? 'B' : 'A') + s.at(-1);
  const cases = [
    ['wrong secret', jwt.sign({ exp: now + 60 }, 'other'), 'signature'],
    ['changed signature', `${h}.${p}.${flipped}`, 'signature'],
    ['payload swapped under the old signature', `${h}.${Buffer.from('{"exp":9999999999,"admin":true}').toString('base64url')}.${s}`, 'signature'],
    ['truncated signature', `${h}.${p}.${s.slice(0, 10)}`, 'signature'],
    ['empty signature', `${h}.${p}.`, 'malformed'],
    ['expired one second ago', jwt.sign({ exp: now - 1 }, SECRET), 'expired'],
    ['no exp claim', jwt.sign({ user: {} }, SECRET), 'malformed'],
    ['exp as text', jwt.sign({ exp: String(now + 60) }, SECRET), 'malformed'],
    ['alg none', `${forge({ alg: 'none' }, { exp: now + 60 }).split('.').slice(0, 2).join('.')}.`, 'algorithm'],
    ['alg HS512 header', forge({ alg: 'HS512', typ: 'JWT' }, { exp: now + 60 }), 'algorithm'],
    ['two parts', `${h}.${p}`, 'malformed'],
    ['four parts', `${good}.x`, 'malformed'],
    ['not base64url', `${h}.${p}.${s.slice(0, -1)}+`, 'malformed'],
    ['correctly signed payload that is not JSON', forge({ alg: 'HS256' }, 'nope'), 'malformed'],
    ['correctly signed payload that is a list', forge({ alg: 'HS256' }, '[1]'), 'malformed'],
    ['plain text', 'hello', 'malformed'],
    ['empty text', '', 'malformed'],
  ];
  for (const [name, token, code] of cases) {
    await t.test(name, () => {
      assert.throws(() => jwt.verify(token, SECRET, { nowSeconds: now }), (err) => err instanceof jwt.JwtError && err.code === code);
    });
  }
});

test('exp is the last valid second', () => {
  const token = jwt.sign({ exp: now }, SECRET);
  assert.equal(jwt.verify(token, SECRET, { nowSeconds: now }).exp, now);
  assert.throws(() => jwt.verify(token, SECRET, { nowSeconds: now + 0.5 }), { code: 'expired' });
});
