'use strict';

// Records what the client really put on the wire so its tests can assert on
// paths, headers and bodies. The entry is completed when the status line is
// written, i.e. before the client can possibly see the reply, so a test that
// reads the log right after a reply never races the recorder.

const IGNORED_PREFIXES = ['/__dev', '/socket.io/'];

// The log lives as long as the server: a demo run with --new-mail-every or a
// long session must not grow it without end. Tests clear it between cases and
// read far fewer entries than this.
const REQUEST_LOG_LIMIT = 1000;

function headersAsReceived(rawHeaders) {
  const headers = {};
  for (let i = 0; i < rawHeaders.length; i += 2) {
    const name = rawHeaders[i].toLowerCase();
    const value = rawHeaders[i + 1];
    // A repeated header is kept as the list of its values rather than being
    // folded, so a client that sends two Cookie headers can be caught.
    if (name in headers) headers[name] = [].concat(headers[name], value);
    else headers[name] = value;
  }
  return headers;
}

function rawPathOf(url) {
  const q = url.indexOf('?');
  return q === -1 ? url : url.slice(0, q);
}

function shouldRecord(path) {
  return !IGNORED_PREFIXES.some((p) => path === p || path.startsWith(p.endsWith('/') ? p : `${p}/`));
}

/**
 * Express middleware appending one entry per request to state.requestLog:
 * { method, path, query, headers, body, status }, keeping the newest
 * REQUEST_LOG_LIMIT entries. `path` is the request
 * target's path exactly as received (percent-encoding kept), `body` the parsed
 * JSON or null when there was none.
 */
function requestRecorder(state) {
  return function recordRequest(req, res, next) {
    const path = rawPathOf(req.originalUrl);
    if (!shouldRecord(path)) return next();
    const entry = {
      method: req.method,
      path,
      query: { ...req.query },
      headers: headersAsReceived(req.rawHeaders),
      body: null,
      status: null,
    };
    state.requestLog.push(entry);
    if (state.requestLog.length > REQUEST_LOG_LIMIT) state.requestLog.splice(0, state.requestLog.length - REQUEST_LOG_LIMIT);

    const writeHead = res.writeHead;
    res.writeHead = function recordedWriteHead(statusCode, ...rest) {
      entry.status = typeof statusCode === 'number' ? statusCode : res.statusCode;
      entry.body = req.rawBodyLength > 0 && req.body !== undefined && !req.bodyError ? structuredClone(req.body) : null;
      return writeHead.call(this, statusCode, ...rest);
    };
    next();
  };
}

module.exports = { requestRecorder, headersAsReceived, rawPathOf, REQUEST_LOG_LIMIT };
