// tarvox.js: the Tarvox browser control for web pages, served by tarvox-host
// at http://127.0.0.1:PORT/tarvox.js.
//
//   const ctrl = await Tarvox.create();          // options: { port, timeoutMs }; rejects with a
//                                                // TarvoxHostError whose code says why (below)
//   ctrl.OnRecvData = (text) => { ... };         // also: ctrl.addEventListener("recvdata", e => e.detail)
//   const r = await ctrl.ReqVan("B0010ABCDEFGHIJ");   // 1 sent, 0 no agent, -1 refused
//   const last = await ctrl.ReqLastData();       // string
//   await ctrl.AboutBox();                       // resolves when the box is closed
//   ctrl.close();                                // the control's window is destroyed
//
// One page holds one connection to the host; every Tarvox.create() on it is
// one more control on that connection. The wire protocol is in the host's
// documentation (docs/tarvox.md).
(function (global) {
  "use strict";

  const DEFAULT_PORT = 27949;
  // The longest request text, in CP949 bytes. CP949 takes at least one
  // byte per character, and the control's text ends at its first zero
  // character.
  const MAX_REQUEST_CHARS = 3999;

  function tooLongForARequest(text) {
    const zero = text.indexOf("\0");
    const head = zero < 0 ? text : text.slice(0, zero);
    if (head.length <= MAX_REQUEST_CHARS) return false;
    let characters = 0;
    for (const character of head) {  // by code point: a surrogate pair is one '?'
      if (++characters > MAX_REQUEST_CHARS) return true;
    }
    return false;
  }
  const PROG_ID = "TARVOX.TarvoxCtrl.1";

  // The port this script came from, when it came from a host.
  const scriptPort = (function () {
    try {
      const script = global.document && global.document.currentScript;
      if (script && script.src) {
        const url = new URL(script.src);
        if (url.pathname.endsWith("/tarvox.js") && url.port) return Number(url.port);
      }
    } catch (e) {
      // fall through to the default
    }
    return DEFAULT_PORT;
  })();

  const DEFAULT_TIMEOUT_MS = 5000;

  // Why create() failed, as TarvoxHostError's code:
  //   "not-running"         nothing answers on the port (or another program does)
  //   "blocked-by-browser"  the browser keeps this page from 127.0.0.1 (Local Network Access)
  //   "origin-refused"      the host answered and refused this page's origin (its 403)
  //   "timeout"             no greeting from the port within timeoutMs
  const MESSAGES = {
    "not-running": "the control host is not running on 127.0.0.1:@PORT@; start tarvox-host",
    "blocked-by-browser": "the browser blocks this page from reaching the control host on 127.0.0.1:@PORT@; " +
        "allow \"local network access\" for this site (the page must be served over https)",
    "origin-refused": "the control host on 127.0.0.1:@PORT@ refused this page's origin; " +
        "add it to the host's allow-list",
    "timeout": "the control host on 127.0.0.1:@PORT@ did not answer in time",
  };

  function hostError(port, code, why) {
    const error = new Error("Tarvox: " + MESSAGES[code].replace("@PORT@", String(port)) +
                            (why ? " (" + why + ")" : ""));
    error.name = "TarvoxHostError";
    error.code = code;
    return error;
  }

  // The state of the browser's local-network permission, or null where the
  // browser has no such permission (then nothing blocks this page, or the
  // browser does not say so). Chromium names it "loopback-network" for
  // 127.0.0.1; "local-network-access" is the older name.
  async function localNetworkPermission() {
    const permissions = global.navigator && global.navigator.permissions;
    if (!permissions || typeof permissions.query !== "function") return null;
    for (const name of ["loopback-network", "local-network-access"]) {
      try {
        return (await permissions.query({ name: name })).state;
      } catch (e) {
        // not a permission this browser knows
      }
    }
    return null;
  }

  // Whether anything answers HTTP on the port: the host serves tarvox.js to
  // every page, so an answer there with a refused WebSocket is the host
  // refusing the origin.
  async function hostAnswers(port) {
    try {
      await global.fetch("http://127.0.0.1:" + port + "/tarvox.js", { mode: "no-cors", cache: "no-store" });
      return true;
    } catch (e) {
      return false;
    }
  }

  // Why the WebSocket closed before the host's greeting. The browser gives
  // a page no reason for a failed WebSocket, so the causes are told apart
  // by asking the permission and the host's port.
  async function whyRefused(port) {
    if (await hostAnswers(port)) return "origin-refused";
    // A page of 127.0.0.1 itself needs no permission to reach it.
    if (pageIsLoopback()) return "not-running";
    const permission = await localNetworkPermission();
    // Reaching nothing at all without the permission granted means the
    // browser blocked the page (an http page it blocks outright).
    if (permission === "denied" || permission === "prompt") return "blocked-by-browser";
    if (permission === null && global.isSecureContext === false) return "blocked-by-browser";
    return "not-running";
  }

  function pageIsLoopback() {
    const host = global.location ? global.location.hostname : "";
    return host === "localhost" || host === "[::1]" || host === "::1" || /^127\./.test(host);
  }

  // One WebSocket to the host: the page's module of the control.
  class Connection {
    constructor(port, timeoutMs) {
      this.port = port;
      this.nextId = 1;
      this.pending = new Map();   // request id -> {resolve, reject}
      this.controls = new Map();  // control id -> TarvoxControl
      this.hello = null;
      this.closed = false;
      this.ready = new Promise((resolve, reject) => {
        let socket;
        try {
          socket = new WebSocket("ws://127.0.0.1:" + port + "/tarvox");
        } catch (e) {
          reject(hostError(port, "not-running", e.message));
          return;
        }
        this.socket = socket;
        // A port that takes the connection and never greets would leave
        // create() pending for ever.
        const timer = setTimeout(() => {
          if (this.hello) return;
          this.timedOut = true;
          reject(hostError(port, "timeout", timeoutMs + " ms"));
          socket.close();
        }, timeoutMs);
        socket.onmessage = (message) => {
          let data;
          try {
            data = JSON.parse(message.data);
          } catch (e) {
            return;
          }
          if (data.type === "hello" && !this.hello) {
            if (data.progId !== PROG_ID) {
              clearTimeout(timer);
              reject(hostError(port, "not-running", "another program answers there"));
              socket.close();
              return;
            }
            clearTimeout(timer);
            this.hello = data;
            resolve(this);
            return;
          }
          this.dispatch(data);
        };
        socket.onclose = () => {
          this.closed = true;
          if (!this.hello && !this.timedOut) {
            clearTimeout(timer);
            whyRefused(port).then((code) => reject(hostError(port, code)));
          }
          this.fail(new Error("Tarvox: the connection to the control host was closed"));
          if (connections.get(port) === this) connections.delete(port);
        };
        socket.onerror = () => {};  // onclose follows and says it
      });
    }

    dispatch(data) {
      if (data.type === "result" || data.type === "error") {
        const call = this.pending.get(data.id);
        if (!call) return;
        this.pending.delete(data.id);
        if (data.type === "result") call.resolve(data.value);
        else call.reject(new Error("Tarvox: " + data.message));
        return;
      }
      const control = this.controls.get(data.ctrl);
      if (!control) return;
      if (data.type === "event" && data.name === "OnRecvData") control._fireRecvData(String(data.args[0]));
      else if (data.type === "messagebox") control._showMessage(String(data.text));
    }

    request(message) {
      if (this.closed) return Promise.reject(new Error("Tarvox: the connection to the control host is closed"));
      const id = this.nextId++;
      message.id = id;
      return new Promise((resolve, reject) => {
        this.pending.set(id, { resolve, reject });
        this.socket.send(JSON.stringify(message));
      });
    }

    fail(error) {
      for (const call of this.pending.values()) call.reject(error);
      this.pending.clear();
      for (const control of this.controls.values()) control._lost();
      this.controls.clear();
    }
  }

  const connections = new Map();  // port -> Connection

  function connect(port, timeoutMs) {
    let connection = connections.get(port);
    if (!connection || connection.closed) {
      connection = new Connection(port, timeoutMs);
      connections.set(port, connection);
      connection.ready.catch(() => {
        if (connections.get(port) === connection) connections.delete(port);
      });
    }
    return connection.ready;
  }

  class TarvoxControl extends EventTarget {
    constructor(connection, id) {
      super();
      const hello = connection.hello;
      this._connection = connection;
      this._id = id;
      this._closed = false;
      this._dispids = hello.dispatch.members;
      // The control's identity, as the host registers it.
      this.clsid = hello.clsid;
      this.progId = hello.progId;
      this.typeLib = hello.typeLib;
      // The handler of the event OnRecvData (dispatch identifier 1).
      this.OnRecvData = null;
    }

    _invoke(name, args) {
      if (this._closed) return Promise.reject(new Error("Tarvox: the control is closed"));
      return this._connection.request({ op: "invoke", ctrl: this._id, dispid: this._dispids[name], args: args });
    }

    // The request text; resolves to 1 (handed to the agent), 0 (no agent:
    // nothing sent) or -1 (no command letter, or too long: nothing sent).
    // A text that cannot fit is -1 here at once, unsent: sent, a long one
    // would pass the host's message limit and close the page's connection.
    ReqVan(SendBuf) {
      const text = String(SendBuf);
      if (!this._closed && tooLongForARequest(text)) return Promise.resolve(-1);
      return this._invoke("ReqVan", [text]);
    }

    // Resolves to the last answer.
    ReqLastData() {
      return this._invoke("ReqLastData", []);
    }

    // Resolves when the About box is closed (false at once where the host has
    // no display to show it on).
    AboutBox() {
      return this._invoke("AboutBox", []);
    }

    // Destroys the control's window: its polling stops.
    close() {
      if (this._closed) return;
      this._closed = true;
      this._connection.controls.delete(this._id);
      if (!this._connection.closed) this._connection.request({ op: "destroy", ctrl: this._id }).catch(() => {});
    }

    _fireRecvData(text) {
      if (typeof this.OnRecvData === "function") {
        try {
          this.OnRecvData(text);
        } catch (e) {
          setTimeout(() => { throw e; });
        }
      }
      this.dispatchEvent(new CustomEvent("recvdata", { detail: text }));
    }

    _showMessage(text) {
      if (global.console) global.console.warn("Tarvox: " + text);
      this.dispatchEvent(new CustomEvent("messagebox", { detail: text }));
    }

    _lost() {
      this._closed = true;
      this.dispatchEvent(new Event("close"));
    }
  }

  async function create(options) {
    const port = options && options.port !== undefined ? Number(options.port) : scriptPort;
    const timeoutMs =
        options && options.timeoutMs !== undefined ? Math.max(0, Number(options.timeoutMs)) : DEFAULT_TIMEOUT_MS;
    const connection = await connect(port, timeoutMs);
    const id = await connection.request({ op: "create" });
    const control = new TarvoxControl(connection, id);
    connection.controls.set(id, control);
    return control;
  }

  global.Tarvox = Object.freeze({ create: create, defaultPort: DEFAULT_PORT, defaultTimeoutMs: DEFAULT_TIMEOUT_MS });
})(typeof window !== "undefined" ? window : globalThis);
