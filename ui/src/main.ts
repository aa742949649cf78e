import { mount } from 'svelte';
import './theme.css';
import App from './App.svelte';
import { startTheme } from './lib/theme';

startTheme();

export default mount(App, { target: document.getElementById('app')! });
