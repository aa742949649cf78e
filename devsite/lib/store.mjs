// Everything the demo site remembers, in memory: sessions, one-time connect codes, connected
// devices with their keys, and one-time entry tickets. Times come from one clock that tests
// can move forward, so expiry is tested without waiting.
import crypto from 'node:crypto';
import { SiteError } from './http.mjs';

const CODE_ALPHABET = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';

const CODE_AGAIN = '请在网站后台“设置 → 工作台”里重新点“连接工作台”';
export const MESSAGES = {
  codeUnknown: `连接码不对，${CODE_AGAIN}`,
  codeUsed: `这个连接码已经用过了，${CODE_AGAIN}`,
  codeExpired: `连接码已经过期，${CODE_AGAIN}`,
  keyMissing: '这台电脑还没有连接网站',
  keyRevoked: '这台电脑的连接已经作废，请重新连接工作台',
  ticketInvalid: '入场链接已经失效，请回到工作台重试',
};

function randomId(bytes = 24) {
  return crypto.randomBytes(bytes).toString('base64url');
}

function hashKey(key) {
  return crypto.createHash('sha256').update(key).digest('hex');
}

function connectCode() {
  let code = '';
  for (let i = 0; i < 8; i++) code += CODE_ALPHABET[crypto.randomInt(CODE_ALPHABET.length)];
  return `${code.slice(0, 4)}-${code.slice(4)}`;
}

export class SiteStore {
  constructor({ users, sessionTtl, codeTtl, ticketTtl }) {
    this.users = users;
    this.sessionTtlMs = sessionTtl * 1000;
    this.codeTtlMs = codeTtl * 1000;
    this.ticketTtlMs = ticketTtl * 1000;
    this.offsetMs = 0;
    this.sessions = new Map();
    this.codes = new Map();
    this.devices = new Map();
    this.devicesByKeyHash = new Map();
    this.tickets = new Map();
    this.deviceCounter = 0;
  }

  now() {
    return Date.now() + this.offsetMs;
  }

  advance(seconds) {
    this.offsetMs += seconds * 1000;
  }

  account(username) {
    const user = this.users.find((u) => u.username === username);
    return user ? { username: user.username, roleLabel: user.roleLabel } : null;
  }

  checkPassword(username, password) {
    const user = this.users.find((u) => u.username === username);
    if (!user) return null;
    const a = crypto.createHash('sha256').update(String(password)).digest();
    const b = crypto.createHash('sha256').update(user.password).digest();
    return crypto.timingSafeEqual(a, b) ? this.account(username) : null;
  }

  createSession(username, via) {
    const sid = randomId();
    this.sessions.set(sid, { username, via, expiresAt: this.now() + this.sessionTtlMs });
    return sid;
  }

  session(sid) {
    const session = sid ? this.sessions.get(sid) : null;
    if (!session) return null;
    if (session.expiresAt <= this.now()) {
      this.sessions.delete(sid);
      return null;
    }
    return session;
  }

  endSession(sid) {
    this.sessions.delete(sid);
  }

  expireSessions() {
    const count = this.sessions.size;
    this.sessions.clear();
    return count;
  }

  createCode(username) {
    let code;
    do code = connectCode();
    while (this.codes.has(code));
    const expiresAt = this.now() + this.codeTtlMs;
    this.codes.set(code, { username, expiresAt, used: false });
    return { code, expiresAt: new Date(expiresAt).toISOString() };
  }

  // Codes are typed or pasted by people, so letter case and surrounding blanks do not matter.
  liveCode(code) {
    const entry = typeof code === 'string' ? this.codes.get(code.trim().toUpperCase()) : null;
    if (!entry) throw new SiteError(404, MESSAGES.codeUnknown);
    if (entry.used) throw new SiteError(410, MESSAGES.codeUsed);
    if (entry.expiresAt <= this.now()) throw new SiteError(410, MESSAGES.codeExpired);
    return entry;
  }

  previewCode(code) {
    return this.account(this.liveCode(code).username);
  }

  connectDevice(code, { deviceName, platform, appVersion }) {
    const entry = this.liveCode(code);
    entry.used = true;
    const key = `qbk_${randomId(32)}`;
    const at = new Date(this.now()).toISOString();
    const device = {
      id: `device-${++this.deviceCounter}`,
      username: entry.username,
      name: String(deviceName || '我的电脑').slice(0, 80),
      platform: String(platform || '').slice(0, 20),
      appVersion: String(appVersion || '').slice(0, 20),
      connectedAt: at,
      lastUsedAt: at,
      revoked: false,
    };
    // Only a hash of the key is kept: a copy of the site's data cannot be used to enter.
    this.devices.set(device.id, { ...device, keyHash: hashKey(key) });
    this.devicesByKeyHash.set(hashKey(key), device.id);
    return { key, account: this.account(entry.username), device: publicDevice(device) };
  }

  deviceByKey(key) {
    if (!key) throw new SiteError(401, MESSAGES.keyMissing);
    const device = this.devices.get(this.devicesByKeyHash.get(hashKey(key)));
    if (!device) throw new SiteError(401, MESSAGES.keyRevoked);
    if (device.revoked) throw new SiteError(401, MESSAGES.keyRevoked);
    return device;
  }

  revokeDevice(id, username) {
    const device = this.devices.get(id);
    if (!device || (username && device.username !== username)) return false;
    device.revoked = true;
    return true;
  }

  devicesOf(username) {
    return [...this.devices.values()].filter((d) => d.username === username).map(publicDevice);
  }

  createTicket(device, next) {
    device.lastUsedAt = new Date(this.now()).toISOString();
    const ticket = randomId();
    this.tickets.set(ticket, { username: device.username, deviceId: device.id, next, expiresAt: this.now() + this.ticketTtlMs });
    return ticket;
  }

  // A ticket signs a browser in once; it is gone after the first try, good or not.
  useTicket(ticket) {
    const entry = ticket ? this.tickets.get(ticket) : null;
    if (entry) this.tickets.delete(ticket);
    if (!entry || entry.expiresAt <= this.now()) throw new SiteError(403, MESSAGES.ticketInvalid);
    const device = this.devices.get(entry.deviceId);
    if (!device || device.revoked) throw new SiteError(403, MESSAGES.ticketInvalid);
    return entry;
  }

  snapshot() {
    const iso = (ms) => new Date(ms).toISOString();
    return {
      now: iso(this.now()),
      codes: [...this.codes].map(([code, c]) => ({ code, username: c.username, used: c.used, expiresAt: iso(c.expiresAt) })),
      devices: [...this.devices.values()].map(publicDevice),
      sessions: [...this.sessions.values()].map((s) => ({ username: s.username, via: s.via, expiresAt: iso(s.expiresAt) })),
      tickets: this.tickets.size,
    };
  }
}

function publicDevice({ keyHash, username, ...device }) {
  return device;
}
