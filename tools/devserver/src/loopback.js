'use strict';

// The test controls and the consent page hand out sessions and rewrite the
// mailbox. `scripts/run.sh` starts this server on a user's machine, where a
// web page open in the browser can make it send requests to 127.0.0.1 and,
// through a DNS name that rebinds to 127.0.0.1, read the replies. Such a
// request carries the page's own host name in Host, so only requests that
// name a loopback host reach these routes.

const LOOPBACK_HOST = /^(?:localhost|127\.0\.0\.1|\[::1\])(?::\d{1,5})?$/i;

function isLoopbackHost(host) {
  return typeof host === 'string' && LOOPBACK_HOST.test(host);
}

/** Middleware answering 403 to a request whose Host is not a loopback name. */
function loopbackHostOnly(req, res, next) {
  if (isLoopbackHost(req.headers.host)) return next();
  res.status(403).json({ message: 'Forbidden: this address answers only to a loopback Host (localhost, 127.0.0.1, [::1])' });
}

module.exports = { isLoopbackHost, loopbackHostOnly };
