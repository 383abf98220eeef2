// Entry module of the wheel page (the wheel itself comes with its own work): it marks the page
// ready once the module has run, so that the shell's checks can see it.
const app = document.getElementById("app");
app.dataset.page = "roue";
document.documentElement.dataset.pret = "oui";
