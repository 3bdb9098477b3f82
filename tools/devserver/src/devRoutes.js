'use strict';

// Test controls under /__dev, mounted only with --dev-controls.

const express = require('express');
const { DEFAULT_TOKEN_LIFETIME } = require('./state');

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function devRouter(state) {
  const router = express.Router({ strict: true, caseSensitive: true });
  router.use(express.json({ limit: '50mb' }));

  router.get('/requests', (_req, res) => res.json(state.requestLog));
  router.delete('/requests', (_req, res) => {
    const cleared = state.requestLog.length;
    state.requestLog = [];
    res.json({ cleared });
  });

  router.post('/token', (req, res) => {
    const body = req.body ?? {};
    if (!isObject(body)) return res.status(400).json({ message: 'body must be a JSON object' });
    const { expiresIn = DEFAULT_TOKEN_LIFETIME, user, payload } = body;
    if (typeof expiresIn !== 'number' || !Number.isFinite(expiresIn)) {
      return res.status(400).json({ message: '"expiresIn" must be a number of seconds' });
    }
    if (user !== undefined && !isObject(user)) return res.status(400).json({ message: '"user" must be an object' });
    if (payload !== undefined && !isObject(payload)) return res.status(400).json({ message: '"payload" must be an object' });
    const token = state.mintToken({ user: user ?? state.user, expiresIn, payload });
    res.json({ token });
  });

  router.get('/config', (_req, res) => res.json(state.config));
  router.post('/config', (req, res) => {
    const error = state.applyConfig(req.body ?? {});
    if (error) return res.status(400).json({ message: error });
    res.json(state.config);
  });

  router.get('/held-sends', (_req, res) => res.json({ held: state.heldSends.length }));
  router.post('/release-sends', (req, res) => {
    const { status = null } = req.body ?? {};
    if (status !== null && !(Number.isInteger(status) && status >= 200 && status <= 599)) {
      return res.status(400).json({ message: 'status must be null or an HTTP status from 200 to 599' });
    }
    const released = state.heldSends.length;
    state.releaseSends(status);
    res.json({ released });
  });

  router.post('/reset', (_req, res) => {
    state.reset();
    res.json({ message: 'ok', emails: state.emails.size, config: state.config });
  });

  router.get('/emails', (req, res) => {
    const tag = typeof req.query.tag === 'string' ? req.query.tag : '';
    res.json(state.listEmails(tag));
  });

  // No catch-all here: routes added later (by the realtime module) must stay
  // reachable; the app's own 404 answers whatever nothing matched.
  return router;
}

module.exports = { devRouter };
