'use strict';

const http = require('node:http');
const express = require('express');
const { Server } = require('socket.io');
const { DevState } = require('./state');
const { requestRecorder } = require('./requestLog');
const { emailRouter } = require('./emailRoutes');
const { devRouter } = require('./devRoutes');
const { attachRealtime } = require('./realtime');
const { CONSENT_PATH } = require('./consent');
const { loopbackHostOnly } = require('./loopback');
const { redactSecrets, urlForLog } = require('./redact');

/**
 * Builds the server without listening. options: seed, messages, now (Date or
 * ms; the moment the sample mailbox is generated around), secret (string or
 * Buffer; random when absent), devControls (mount /__dev), log (function
 * taking one line, or null for silence), socketOptions (passed to the
 * Socket.IO server), newMailEvery (seconds between generated new messages
 * pushed on "/email"; off when absent). Returns { app, httpServer, io, state,
 * devRouter, realtime, listen(port, host) -> Promise<{host, port}>,
 * close() -> Promise }.
 */
function createDevServer(options = {}) {
  const print = typeof options.log === 'function' ? options.log : null;
  const log = print ? (line) => print(redactSecrets(line)) : () => {};
  const state = new DevState({
    seed: options.seed ?? 1,
    messages: options.messages ?? 300,
    now: options.now ?? Date.now(),
    secret: options.secret,
  });

  const app = express();
  app.disable('x-powered-by');
  // No ETag means no 304 replies: every GET answers with its body.
  app.set('etag', false);
  app.set('strict routing', true);
  app.set('case sensitive routing', true);

  app.use((req, res, next) => {
    const started = process.hrtime.bigint();
    res.on('finish', () => {
      const ms = Number(process.hrtime.bigint() - started) / 1e6;
      log(`${req.method} ${urlForLog(req.originalUrl)} ${res.statusCode} ${ms.toFixed(1)}ms`);
    });
    next();
  });
  app.use(requestRecorder(state));
  app.use(['/__dev', CONSENT_PATH], loopbackHostOnly);
  const dev = options.devControls ? devRouter(state) : null;
  if (dev) app.use('/__dev', dev);
  app.use('/email', emailRouter(state, { log }));

  const httpServer = http.createServer(app);
  const io = new Server(httpServer, options.socketOptions ?? {});
  const realtime = attachRealtime(io, state, { devRouter: dev, log, newMailEvery: options.newMailEvery });
  app.use(realtime.router);

  app.use((_req, res) => res.status(404).json({ message: 'Not found' }));
  // Four arguments mark this as express's error handler.
  // eslint-disable-next-line no-unused-vars
  app.use((err, _req, res, _next) => {
    const status = Number.isInteger(err.status) && err.status >= 400 && err.status < 600 ? err.status : 500;
    if (status >= 500) log(`error: ${err.stack || err}`);
    if (res.headersSent) return res.end();
    res.status(status).json({ message: status >= 500 ? 'Internal error' : err.expose === false ? 'Bad request' : err.message });
  });

  function listen(port = 3000, host = '127.0.0.1') {
    return new Promise((resolve, reject) => {
      const onError = (err) => reject(err);
      httpServer.once('error', onError);
      httpServer.listen(port, host, () => {
        httpServer.off('error', onError);
        const address = httpServer.address();
        resolve({ host: address.address, port: address.port });
      });
    });
  }

  function close() {
    realtime.close();
    return new Promise((resolve) => {
      // io.close() closes the HTTP server too; idle keep-alive sockets would
      // otherwise hold the close open.
      io.close(() => resolve());
      httpServer.closeAllConnections();
    });
  }

  return { app, httpServer, io, state, devRouter: dev, realtime: realtime.hub, listen, close };
}

module.exports = { createDevServer };
