'use strict';

// What the server prints must never carry a credential: a log line may end up
// in a bug report or a CI artefact. Session tokens travel in the auth_token
// cookie and header, and the consent page's query carries the session or the
// temporary sign-in token inside "state"; request lines therefore show query
// keys without their values, and every line goes through redactSecrets as a
// last guard.

// A JWT: three base64url parts, the first being an encoded JSON header.
const JWT = /eyJ[\w-]*\.[\w-]*\.[\w-]*/g;
const AUTH_TOKEN = /(auth_token\s*[=:]\s*)[^\s;,]+/gi;

function redactSecrets(line) {
  return String(line).replace(JWT, '<token>').replace(AUTH_TOKEN, '$1<token>');
}

/** The request target with the query's values left out: "/dev/consent?state=…&auto=…". */
function urlForLog(url) {
  const q = url.indexOf('?');
  if (q === -1) return url;
  const keys = new URLSearchParams(url.slice(q + 1)).keys();
  return `${url.slice(0, q)}?${[...keys].map((k) => `${encodeURIComponent(k)}=…`).join('&')}`;
}

module.exports = { redactSecrets, urlForLog };
