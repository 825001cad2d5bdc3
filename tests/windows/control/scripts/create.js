// Run by cscript: the control created by its ProgID from a script host that
// gives it no window, its methods called by name.
var ctrl = new ActiveXObject("TARVOX.TarvoxCtrl.1");
WScript.Echo("created");
WScript.Echo("ReqVan " + ctrl.ReqVan(WScript.Arguments.Item(0)));
WScript.Echo("ReqVan lower-case " + ctrl.ReqVan("b0010ABCDEFGHIJ"));
WScript.Echo("ReqLastData " + escape(ctrl.ReqLastData()));
try {
  ctrl.NoSuchMethod();
  WScript.Echo("NoSuchMethod answered");
} catch (e) {
  WScript.Echo("NoSuchMethod refused " + (e.number >>> 0).toString(16));
}
