'use strict';

// A local stand-in for the provider's OAuth consent page. The client opens
// GOOGLE_AUTH_URL with its seven query keys; here the query is checked the
// way the client is meant to build it, and "Continue" finishes what the real
// server does after the provider's redirect: a sign-in announced on the login
// channel, or an account import streamed on the email channel.

const express = require('express');
const { escapeHtml, importAccount } = require('./mailbox');

const CONSENT_PATH = '/dev/consent';

// In the order the client writes them.
const CLIENT_KEYS = ['redirect_uri', 'client_id', 'access_type', 'response_type', 'prompt', 'scope', 'state'];
const DEV_KEYS = ['auto'];

const SCOPE_BASE = 'https://www.googleapis.com/auth/';
const EXPECTED_SCOPES = {
  login: [`${SCOPE_BASE}userinfo.profile`, `${SCOPE_BASE}userinfo.email`],
  email: [
    `${SCOPE_BASE}userinfo.email`, 'https://mail.google.com/', `${SCOPE_BASE}gmail.modify`,
    `${SCOPE_BASE}gmail.compose`, `${SCOPE_BASE}contacts.readonly`, `${SCOPE_BASE}contacts.other.readonly`,
  ],
};

const FIXED_VALUES = { response_type: 'code', access_type: 'offline', prompt: 'consent' };

function rawQueryOf(req) {
  const q = req.originalUrl.indexOf('?');
  return q === -1 ? '' : req.originalUrl.slice(q + 1);
}

/**
 * Checks the consent query. Returns { error } for a query that the client
 * could not have built, or { state: {action, jwt}, scopes, auto, warnings }.
 * Warnings are departures that a provider would let through (a scope list
 * other than the flow's, a state that is not the compact two-key text) but
 * that still mean the client builds its URL differently from what it should.
 */
function checkConsentQuery(params) {
  const keys = [...params.keys()];
  const unknown = keys.find((k) => !CLIENT_KEYS.includes(k) && !DEV_KEYS.includes(k));
  if (unknown !== undefined) return { error: `unknown query key "${unknown}"` };
  for (const key of [...CLIENT_KEYS, ...DEV_KEYS]) {
    if (params.getAll(key).length > 1) return { error: `query key "${key}" is given more than once` };
  }
  const missing = CLIENT_KEYS.find((k) => !params.has(k));
  if (missing !== undefined) return { error: `query key "${missing}" is missing` };

  for (const [key, value] of Object.entries(FIXED_VALUES)) {
    if (params.get(key) !== value) return { error: `"${key}" must be "${value}", got "${params.get(key)}"` };
  }
  if (!params.get('client_id')) return { error: '"client_id" is empty (is GOOGLE_CLIENT_ID set in the client\'s .env?)' };
  const redirect = params.get('redirect_uri');
  if (!redirect) return { error: '"redirect_uri" is empty (is GOOGLE_OAUTH_REDIRECT_URL set in the client\'s .env?)' };
  let redirectUrl;
  try {
    redirectUrl = new URL(redirect);
  } catch {
    redirectUrl = null;
  }
  if (!redirectUrl || (redirectUrl.protocol !== 'http:' && redirectUrl.protocol !== 'https:')) {
    return { error: `"redirect_uri" must be an absolute http or https address, got "${redirect}"` };
  }

  const scope = params.get('scope');
  if (!scope) return { error: '"scope" is empty' };
  const scopes = scope.split(' ');
  if (scopes.some((s) => s === '')) return { error: '"scope" must be scopes separated by single spaces' };

  const rawState = params.get('state');
  let parsed;
  try {
    parsed = JSON.parse(rawState);
  } catch {
    return { error: `"state" is not JSON: ${rawState}` };
  }
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return { error: '"state" must be a JSON object' };
  const { action, jwt } = parsed;
  if (action !== 'login' && action !== 'email') return { error: '"state" must carry "action": "login" or "email"' };
  if (typeof jwt !== 'string' || !jwt) return { error: '"state" must carry a non-empty text "jwt"' };

  const auto = params.get('auto');
  if (auto !== null && auto !== '0' && auto !== '1') return { error: '"auto" must be 0 or 1' };

  const warnings = [];
  if (JSON.stringify({ action, jwt }) !== rawState) {
    warnings.push('"state" is not the compact JSON text {"action":…,"jwt":…} with exactly those two keys in that order');
  }
  if (scopes.join(' ') !== EXPECTED_SCOPES[action].join(' ')) {
    warnings.push(`"scope" differs from the ${action} flow's scopes: ${EXPECTED_SCOPES[action].join(' ')}`);
  }
  const order = keys.filter((k) => CLIENT_KEYS.includes(k));
  if (order.join(',') !== CLIENT_KEYS.join(',')) warnings.push(`query keys are not in the order ${CLIENT_KEYS.join(', ')}`);

  return { state: { action, jwt }, scopes, auto: auto === '1', warnings };
}

// --- pages ---------------------------------------------------------------------

function page(title, inner) {
  return `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>${escapeHtml(title)}</title>
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>
body{font-family:system-ui,sans-serif;background:#f4f4f6;color:#1d1d1f;margin:0;display:flex;justify-content:center}
main{background:#fff;margin:48px 16px;padding:28px 32px;border-radius:12px;max-width:460px;box-shadow:0 1px 4px #0002}
h1{font-size:20px;margin:0 0 12px}.muted{color:#666;font-size:13px}.warn{color:#a14b00;font-size:13px}
ul{padding-left:18px;font-size:13px;word-break:break-all}button{font-size:15px;padding:8px 22px;border-radius:6px;border:0;background:#1a73e8;color:#fff;cursor:pointer}
</style></head><body><main>
${inner}
</main></body></html>
`;
}

function accountLines(state, checked) {
  const user = state.user;
  if (checked.state.action === 'login') {
    return `<p>Sign in to Ostrel as <strong>${escapeHtml(`${user.first_name} ${user.last_name}`)}</strong>
(${escapeHtml(user.email_address)}).</p>`;
  }
  return `<p>Link the account <strong>${escapeHtml(importAccount().email)}</strong> to the Ostrel user of the
session in "state", and import its mail.</p>`;
}

function consentPage(state, checked, formTarget, waiting) {
  const warn = [...checked.warnings];
  if (!waiting) {
    warn.push(checked.state.action === 'login'
      ? 'No login connection has presented this temporary token yet: Continue will fail.'
      : 'No email connection is open for this session\'s user yet: Continue will fail.');
  }
  return page('Ostrel development sign-in', `<h1>Development consent page</h1>
<p class="muted">This server stands in for the provider's consent page; nothing leaves this machine.</p>
${accountLines(state, checked)}
<p class="muted">Requested scopes:</p>
<ul>${checked.scopes.map((s) => `<li>${escapeHtml(s)}</li>`).join('')}</ul>
${warn.map((w) => `<p class="warn">${escapeHtml(w)}</p>`).join('\n')}
<form method="post" action="${escapeHtml(formTarget)}"><button type="submit">Continue</button></form>`);
}

function donePage(result) {
  const what = result.action === 'login'
    ? `Signed in: the session went to ${result.connections} login connection(s).`
    : `Imported ${result.count} message(s) of ${result.account} to ${result.connections} email connection(s).`;
  return page('Done', `<h1>You can close this window</h1><p>${escapeHtml(what)}</p>`);
}

// --- router --------------------------------------------------------------------

function wantsJson(req) {
  return req.accepts(['html', 'json']) === 'json';
}

function refuse(req, res, status, message) {
  if (wantsJson(req)) return res.status(status).json({ message });
  return res.status(status).type('text/plain; charset=utf-8').send(`${message}\n`);
}

/** Form and JSON bodies as query parameters, repeated keys kept repeated. */
function paramsFromBody(body) {
  const params = new URLSearchParams();
  if (body === null || typeof body !== 'object' || Array.isArray(body)) return params;
  for (const [key, value] of Object.entries(body)) {
    for (const v of [].concat(value)) params.append(key, typeof v === 'string' ? v : JSON.stringify(v));
  }
  return params;
}

function consentRouter(state, hub) {
  const router = express.Router({ strict: true, caseSensitive: true });
  const recordLength = (req, _res, buf) => { req.rawBodyLength = buf.length; };

  function waitingFor(checked) {
    const { action, jwt } = checked.state;
    if (action === 'login') return hub.loginConnectionsOf(jwt) > 0;
    try {
      return hub.emailConnectionsOf(state.verifyToken(jwt)) > 0;
    } catch {
      return false;
    }
  }

  function complete(req, res, checked) {
    const { action, jwt } = checked.state;
    let result;
    if (action === 'login') {
      const done = hub.completeSignIn(jwt);
      if (!done) {
        return refuse(req, res, 409, 'No login connection presented the temporary token in "state"; '
          + 'the client must have its /login channel open with that token. Nothing was emitted.');
      }
      result = { action, connections: done.connections, token: done.token };
    } else {
      let session;
      try {
        session = state.verifyToken(jwt);
      } catch (err) {
        return refuse(req, res, 401, `The session token in "state" is not accepted (${err.code ?? 'invalid'}). Nothing was imported.`);
      }
      const done = hub.completeImport(session);
      if (!done) {
        return refuse(req, res, 409, 'No email connection is open for the user of the session in "state"; '
          + 'the client must have its /email channel open. Nothing was imported.');
      }
      result = { action, account: done.account, count: done.count, connections: done.connections };
    }
    result.warnings = checked.warnings;
    if (wantsJson(req)) return res.json(result);
    return res.type('html').send(donePage(result));
  }

  router.get(CONSENT_PATH, (req, res) => {
    const params = new URLSearchParams(rawQueryOf(req));
    const checked = checkConsentQuery(params);
    if (checked.error) return refuse(req, res, 400, `Bad consent request: ${checked.error}`);
    // A HEAD only looks; it must never sign anybody in.
    if (req.method === 'GET' && (checked.auto || wantsJson(req))) return complete(req, res, checked);
    params.delete('auto');
    res.type('html').send(consentPage(state, checked, `${CONSENT_PATH}?${params}`, waitingFor(checked)));
  });

  router.post(
    CONSENT_PATH,
    express.urlencoded({ extended: false, verify: recordLength }),
    express.json({ verify: recordLength }),
    (req, res) => {
      // The page's form posts to the consent address with the query kept; a
      // test may instead send the seven keys as a form or JSON body.
      const fromUrl = new URLSearchParams(rawQueryOf(req));
      fromUrl.delete('auto');
      const params = fromUrl.size > 0 ? new URLSearchParams(rawQueryOf(req)) : paramsFromBody(req.body);
      const checked = checkConsentQuery(params);
      if (checked.error) return refuse(req, res, 400, `Bad consent request: ${checked.error}`);
      complete(req, res, checked);
    },
  );

  return router;
}

module.exports = { consentRouter, checkConsentQuery, CONSENT_PATH, CLIENT_KEYS, EXPECTED_SCOPES };
