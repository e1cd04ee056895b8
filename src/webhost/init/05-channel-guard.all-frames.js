// Every frame's raw command channel answers what it cannot carry. The web view drops a message
// it cannot serialise without a word, and the sender's promise would wait for ever; here such a
// message is refused at once with the reason. What does travel is checked on the native side,
// which answers every message it gets.
(function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.ovhost;
  if (!handler) return;
  var proto = Object.getPrototypeOf(handler);
  var post = proto && proto.postMessage;
  if (typeof post !== 'function') return;
  var clone = typeof window.structuredClone === 'function' ? window.structuredClone : null;
  var keysOf = Object.keys;
  var isArray = Array.isArray;
  var NodeType = typeof Node === 'function' ? Node : null;
  var WindowType = typeof Window === 'function' ? Window : null;
  var PromiseType = Promise;
  var DateType = Date;
  var objectToString = Object.prototype.toString;
  // Deeper than any command's arguments; the check stops long before the web view's own
  // serialiser would exhaust its stack.
  var MAX_DEPTH = 100;

  // Why `value`, found in `what` at `depth`, cannot travel, or '' when it can.
  function unsendable(value, depth, what) {
    if (depth > MAX_DEPTH) return what + (what === 'command arguments' ? ' are' : ' is') + ' nested more than ' + MAX_DEPTH + ' levels deep';
    var type = typeof value;
    if (value === null || value === undefined || type === 'string' || type === 'boolean' || type === 'number') return '';
    if (type !== 'object') return what + ' cannot hold a ' + type;
    if (NodeType && value instanceof NodeType) return what + ' cannot hold a page element';
    if (value === window || (WindowType && value instanceof WindowType)) return what + ' cannot hold a window';
    if (value instanceof PromiseType) return what + ' cannot hold a promise';
    if (value instanceof DateType) return '';
    var list = isArray(value);
    var tag = objectToString.call(value);
    if (!list && tag !== '[object Object]') {
      // Anything but a record or a list (an event, a map, a file) travels only as far as the
      // serialiser takes it.
      if (!clone) return '';
      try {
        clone(value);
      } catch (e) {
        return what + ' cannot hold an object of type ' + tag.slice(8, -1);
      }
      return '';
    }
    var keys = list ? null : keysOf(value);
    var n = keys ? keys.length : value.length;
    for (var i = 0; i < n; i++) {
      var why = unsendable(keys ? value[keys[i]] : value[i], depth + 1, what);
      if (why) return why;
    }
    return '';
  }

  // Why `message` cannot travel, or ''. Its `args` are a command's arguments.
  function refusal(message) {
    if (message === null || typeof message !== 'object' || isArray(message) || objectToString.call(message) !== '[object Object]') {
      return unsendable(message, 0, 'a command message');
    }
    var keys = keysOf(message);
    for (var i = 0; i < keys.length; i++) {
      var args = keys[i] === 'args';
      var why = unsendable(message[keys[i]], args ? 1 : 0, args ? 'command arguments' : 'a command message');
      if (why) return why;
    }
    return '';
  }

  Object.defineProperty(proto, 'postMessage', {
    value: function postMessage(message) {
      if (arguments.length === 0) return post.apply(this, arguments);
      var why;
      try {
        why = refusal(message);
      } catch (e) {
        why = 'the command message cannot be read: ' + (e && e.message ? e.message : String(e));
      }
      if (why) return PromiseType.reject(why);
      return post.call(this, message);
    },
    writable: false,
    configurable: false,
  });
})();
